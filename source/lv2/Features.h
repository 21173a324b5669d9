#pragma once

#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <optional>

// What the plug-in reads of the features and options a host passes.
namespace coriel::lv2
{

/** The data of the host's feature `uri`, or nullptr where it passes none. */
const void* featureData (const LV2_Feature* const* features, const char* uri) noexcept;

/** The host's URID map, if it passes a usable one. */
const LV2_URID_Map* uridMap (const LV2_Feature* const* features) noexcept;

/** The largest block the host says it will send, if its options say so in
    any numeric form hosts use: an atom:Int of 4 or 8 bytes (hosts differ),
    a Long, a Float or a Double. Nothing for a value that is no positive
    whole number. */
std::optional<int> maxBlockLength (const LV2_Feature* const* features, const LV2_URID_Map& map) noexcept;

/** The scale the host draws its own interface at (ui:scaleFactor), if its
    options say so with a positive number, in any numeric form. */
std::optional<double> scaleFactor (const LV2_Feature* const* features, const LV2_URID_Map& map) noexcept;
std::optional<double> scaleFactor (const LV2_Options_Option* options, const LV2_URID_Map& map) noexcept;

} // namespace coriel::lv2
