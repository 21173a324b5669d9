#pragma once

#include "dsp/Circuit245FComponents.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace coriel
{

/** One host parameter: what every format shows of it. The processor builds its
    parameter tree from this table, and the LV2 description (its control ports)
    is written from it at build time; plain C++ so that the build step can read
    it without the framework. */
struct ParameterDefinition
{
    const char* id;   // the string ID: VST3's hashed parameter ID, LV2's port symbol, the state's key
    const char* name; // the name a host lists
    int versionHint;  // the release that added it
    float minimum, maximum, defaultValue;
    float skew;            // 1 = linear travel; below 1 spends more travel on the low end
    const char* unitLabel; // the unit label hosts show beside the value; empty for none
    const char* lv2Unit;   // the LV2 unit, only where the value is shown in that unit as it stands
    bool isSwitch;         // off (0) or on (1)
};

/** The `range` control's default, in Hz: the centre of its skewed travel. */
inline constexpr float defaultRange = 630.0f;

/** The eight parameters by name, in the order hosts list them, which is also
    the order of the LV2 control ports: each one's place in parameterTable. The
    code names a parameter through these, and takes its ID from the table. */
namespace parameter
{
    enum Index : std::size_t
    {
        width,
        range,
        gain,
        separation,
        low,
        high,
        mono,
        headroom,
        count
    };
} // namespace parameter

inline constexpr std::size_t numParameters = parameter::count;

/** Every parameter's definition, in its place. Separation (shown as a
    percentage of the value), and the dimensions (shown as corner frequencies)
    carry no LV2 unit: an LV2 host would show their plain 0-to-10 values with
    it. */
inline constexpr auto parameterTable = [] {
    std::array<ParameterDefinition, numParameters> table {};
    table[parameter::width] = { "width", "Width", 1, 0.0f, 150.0f, 100.0f, 1.0f, "%", "pc", false };
    // ln 0.5 / ln 0.3: puts 630 Hz at the middle of the control's travel.
    table[parameter::range] = { "range", "Range", 1, 300.0f, 1400.0f, defaultRange, 0.5757166147232056f, "Hz", "hz", false };
    table[parameter::gain] = { "gain", "Gain", 2, 0.0f, 10.0f, circuit245F::unityGainSetting, 1.0f, "", "", false };
    table[parameter::separation] = { "separation", "Separation", 2, 0.0f, 10.0f, 8.0f, 1.0f, "%", "", false };
    table[parameter::low] = { "low", "Low Dimension", 2, 0.0f, 10.0f, 3.0f, 1.0f, "Hz", "", false };
    table[parameter::high] = { "high", "High Dimension", 2, 0.0f, 10.0f, 7.5f, 1.0f, "Hz", "", false };
    table[parameter::mono] = { "mono", "Mono", 2, 0.0f, 1.0f, 0.0f, 1.0f, "", "", true };
    table[parameter::headroom] = { "headroom", "Analog Headroom", 3, 0.0f, 1.0f, 1.0f, 1.0f, "", "", true };
    return table;
}();

static_assert (std::all_of (parameterTable.begin(), parameterTable.end(), [] (const auto& definition) { return definition.id != nullptr; }),
               "a parameter without its definition");

/** The string ID of a parameter: the host's and the saved state's name for it. */
constexpr const char* parameterID (parameter::Index index) noexcept { return parameterTable[index].id; }

} // namespace coriel
