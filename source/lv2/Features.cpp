#include "lv2/Features.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/ui/ui.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace coriel::lv2
{

const void* featureData (const LV2_Feature* const* features, const char* uri) noexcept
{
    if (features == nullptr)
        return nullptr;

    for (auto* const* feature = features; *feature != nullptr; ++feature)
        if ((*feature)->URI != nullptr && std::strcmp ((*feature)->URI, uri) == 0)
            return (*feature)->data;

    return nullptr;
}

const LV2_URID_Map* uridMap (const LV2_Feature* const* features) noexcept
{
    const auto* map = static_cast<const LV2_URID_Map*> (featureData (features, LV2_URID__map));
    return map != nullptr && map->map != nullptr ? map : nullptr;
}

namespace
{
    template <typename T>
    T readAs (const void* value) noexcept
    {
        T result;
        std::memcpy (&result, value, sizeof (T)); // hosts do not promise alignment
        return result;
    }

    /** The option's value as a number, whichever numeric atom it comes as. */
    std::optional<double> numberOf (const LV2_Options_Option& option, const LV2_URID_Map& map) noexcept
    {
        const auto is = [&] (const char* type) { return option.type == map.map (map.handle, type); };

        if ((is (LV2_ATOM__Int) || is (LV2_ATOM__Long)) && option.size == sizeof (int32_t))
            return readAs<int32_t> (option.value);

        if ((is (LV2_ATOM__Int) || is (LV2_ATOM__Long)) && option.size == sizeof (int64_t))
            return (double) readAs<int64_t> (option.value);

        if (is (LV2_ATOM__Float) && option.size == sizeof (float))
            return readAs<float> (option.value);

        if (is (LV2_ATOM__Double) && option.size == sizeof (double))
            return readAs<double> (option.value);

        return std::nullopt;
    }

    /** The first value of option `uri` in `options` that `accept` takes, as a number. */
    template <typename Accept>
    std::optional<double> optionNumber (const LV2_Options_Option* options, const LV2_URID_Map& map, const char* uri, Accept&& accept) noexcept
    {
        if (options == nullptr)
            return std::nullopt;

        const auto key = map.map (map.handle, uri);

        for (auto* option = options; option->key != 0 || option->value != nullptr; ++option)
        {
            if (option->key != key || option->value == nullptr)
                continue;

            if (const auto number = numberOf (*option, map); number && accept (*number))
                return number;
        }

        return std::nullopt;
    }

    const LV2_Options_Option* optionsOf (const LV2_Feature* const* features) noexcept
    {
        return static_cast<const LV2_Options_Option*> (featureData (features, LV2_OPTIONS__options));
    }
} // namespace

std::optional<int> maxBlockLength (const LV2_Feature* const* features, const LV2_URID_Map& map) noexcept
{
    const auto length = optionNumber (optionsOf (features), map, LV2_BUF_SIZE__maxBlockLength, [] (double number) {
        return number >= 1.0 && number <= (double) std::numeric_limits<int>::max() && ! (std::fabs (number - std::trunc (number)) > 0.0);
    });

    return length ? std::optional<int> ((int) *length) : std::nullopt;
}

std::optional<double> scaleFactor (const LV2_Options_Option* options, const LV2_URID_Map& map) noexcept
{
    return optionNumber (options, map, LV2_UI__scaleFactor, [] (double number) { return std::isfinite (number) && number > 0.0; });
}

std::optional<double> scaleFactor (const LV2_Feature* const* features, const LV2_URID_Map& map) noexcept
{
    return scaleFactor (optionsOf (features), map);
}

} // namespace coriel::lv2
