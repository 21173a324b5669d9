// The LV2 module's entry point, in front of the framework's LV2 client.
//
// The client needs three host features (the URID map, the host's options
// with the largest block it will send, and its promise of bounded block
// lengths) and, without one, refuses the instance silently: the host then
// reports a bare failure to instantiate. This entry names what is missing on
// the standard error stream first, and refuses a host that passes no feature
// list at all, which the client would read through a null pointer. Everything
// else is the framework's descriptor as it is; its own lv2_descriptor is
// compiled under the name frameworkLv2Descriptor (CMakeLists.txt).

#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdio>
#include <cstring>

extern "C" const LV2_Descriptor* frameworkLv2Descriptor (uint32_t index);

namespace coriel
{
namespace
{

    const LV2_Feature* findFeature (const LV2_Feature* const* features, const char* uri)
    {
        for (auto* const* feature = features; *feature != nullptr; ++feature)
            if (std::strcmp ((*feature)->URI, uri) == 0)
                return *feature;

        return nullptr;
    }

    const void* featureData (const LV2_Feature* const* features, const char* uri)
    {
        const auto* feature = findFeature (features, uri);
        return feature != nullptr ? feature->data : nullptr;
    }

    bool optionGiven (const LV2_Options_Option* options, LV2_URID key)
    {
        for (auto* option = options; option->key != 0; ++option)
            if (option->key == key && option->value != nullptr)
                return true;

        return false;
    }

    /** What the host lacks of what the framework's client needs, or nullptr. */
    const char* missingFeature (const LV2_Feature* const* features)
    {
        if (features == nullptr)
            return "any feature (its feature list is missing)";

        const auto* map = static_cast<const LV2_URID_Map*> (featureData (features, LV2_URID__map));

        if (map == nullptr || map->map == nullptr)
            return LV2_URID__map;

        if (findFeature (features, LV2_BUF_SIZE__boundedBlockLength) == nullptr)
            return LV2_BUF_SIZE__boundedBlockLength;

        const auto* options = static_cast<const LV2_Options_Option*> (featureData (features, LV2_OPTIONS__options));

        if (options == nullptr)
            return LV2_OPTIONS__options;

        if (! optionGiven (options, map->map (map->handle, LV2_BUF_SIZE__maxBlockLength)))
            return LV2_BUF_SIZE__maxBlockLength " (among its options)";

        return nullptr;
    }

    const LV2_Descriptor& framework() { return *frameworkLv2Descriptor (0); }

    LV2_Handle instantiate (const LV2_Descriptor* descriptor, double sampleRate, const char* bundlePath, const LV2_Feature* const* features)
    {
        if (const auto* missing = missingFeature (features))
        {
            std::fprintf (stderr, "%s: this host cannot run the plug-in: it provides no %s\n", JucePlugin_Name, missing);
            return nullptr;
        }

        return framework().instantiate (descriptor, sampleRate, bundlePath, features);
    }

} // namespace
} // namespace coriel

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    static const LV2_Descriptor descriptor = [] {
        auto checked = coriel::framework();
        checked.instantiate = coriel::instantiate;
        return checked;
    }();

    return index == 0 ? &descriptor : nullptr;
}
