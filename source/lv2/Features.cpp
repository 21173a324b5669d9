#include "lv2/Features.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>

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
} // namespace

std::optional<int> maxBlockLength (const LV2_Feature* const* features, const LV2_URID_Map& map) noexcept
{
    const auto* options = static_cast<const LV2_Options_Option*> (featureData (features, LV2_OPTIONS__options));

    if (options == nullptr)
        return std::nullopt;

    const auto key = map.map (map.handle, LV2_BUF_SIZE__maxBlockLength);

    for (auto* option = options; option->key != 0 || option->value != nullptr; ++option)
    {
        if (option->key != key || option->value == nullptr)
            continue;

        const auto number = numberOf (*option, map);

        if (number && *number >= 1.0 && *number <= (double) std::numeric_limits<int>::max() && ! (std::fabs (*number - std::trunc (*number)) > 0.0))
            return (int) *number;
    }

    return std::nullopt;
}

} // namespace coriel::lv2
