// The LV2 module's entry points: the plug-in and its editor, each behind a
// guard, so that no C++ exception ever reaches the host through the C
// interface. A failure is reported as LV2 expects (no instance, a state
// error) and on one line of the error stream.

#include "lv2/Entry.h"

#include "lv2/Features.h"
#include "lv2/Identity.h"
#include "lv2/Plugin.h"

#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

namespace coriel::lv2
{

void reportFailure (const char* what) noexcept
{
    std::fprintf (stderr, "%s: %s\n", productName, what);
}

void reportWith (const char* what, const char* why) noexcept
{
    std::fprintf (stderr, "%s: %s: %s\n", productName, what, why);
}

namespace
{
    Plugin& pluginOf (LV2_Handle handle) noexcept { return *static_cast<Plugin*> (handle); }

    /** The largest block the processor is prepared for: the host's word, cut
        to what an instance sensibly holds (longer blocks run in pieces). A
        host without a URID map cannot name the option it would say it in. */
    int preparedBlockLength (const LV2_Feature* const* features, const LV2_URID_Map* map) noexcept
    {
        constexpr int longestPiece = 16384;
        const auto stated = map != nullptr ? maxBlockLength (features, *map) : std::nullopt;
        return std::min (stated.value_or (Plugin::defaultMaxBlockLength), longestPiece);
    }

    LV2_Handle instantiate (const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features)
    {
        return guarded ("the plug-in could not be made", (LV2_Handle) nullptr, [&]() -> LV2_Handle {
            // The map serves only the options and the state: a host that has
            // none (several command-line hosts) still runs the plug-in.
            const auto* map = uridMap (features);

            if (! (sampleRate > 0.0 && std::isfinite (sampleRate)))
            {
                reportFailure ("this host cannot run the plug-in: it gives no usable sample rate");
                return nullptr;
            }

            return new Plugin (sampleRate, map, preparedBlockLength (features, map));
        });
    }

    void connectPort (LV2_Handle handle, uint32_t port, void* data)
    {
        pluginOf (handle).connect (port, data);
    }

    void activate (LV2_Handle handle)
    {
        guarded ("preparing to play failed", 0, [&] { pluginOf (handle).activate(); return 0; });
    }

    void run (LV2_Handle handle, uint32_t sampleCount)
    {
        guarded ("processing failed", 0, [&] { pluginOf (handle).run (sampleCount); return 0; });
    }

    void deactivate (LV2_Handle handle)
    {
        guarded ("stopping failed", 0, [&] { pluginOf (handle).deactivate(); return 0; });
    }

    void cleanup (LV2_Handle handle)
    {
        guarded ("freeing the instance failed", 0, [&] { delete &pluginOf (handle); return 0; });
    }

    LV2_State_Status saveState (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t, const LV2_Feature* const*)
    {
        return guarded ("saving the state failed", LV2_STATE_ERR_UNKNOWN, [&] { return pluginOf (handle).save (store, state); });
    }

    LV2_State_Status restoreState (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, uint32_t, const LV2_Feature* const*)
    {
        return guarded ("restoring the state failed", LV2_STATE_ERR_UNKNOWN, [&] { return pluginOf (handle).restore (retrieve, state); });
    }

    const void* extensionData (const char* uri)
    {
        static const LV2_State_Interface state { saveState, restoreState };
        return uri != nullptr && std::strcmp (uri, LV2_STATE__interface) == 0 ? &state : nullptr;
    }

} // namespace
} // namespace coriel::lv2

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    using namespace coriel::lv2;
    static const LV2_Descriptor descriptor { pluginUri, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData };
    return index == 0 ? &descriptor : nullptr;
}
