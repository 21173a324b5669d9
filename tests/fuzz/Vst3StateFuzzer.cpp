// Fuzzes the VST3 module's state restore the way a host reaches it, with
// what a damaged project or preset file can hold: the built bundle is loaded
// through the framework's VST3 hosting, so every input passes the module's
// own entry points and its framework layers (the VST3 layer's trailer with
// the bypass switch, then the plug-in's chunk). The first input byte picks
// how the rest is used:
//   0: the rest is the component state a project holds, which the host hands
//      IComponent::setState and IEditController::setComponentState (the seed
//      corpus holds real ones, so mutations reach the trailer's sizes and
//      private block as well as the plug-in's chunk);
//   1: the rest is a .vstpreset file, read by the framework's preset reading
//      (the instance's VST3 side, as coriel-render loads a preset).
// Properties: no crash, no hang, no sanitizer report; a component state whose
// trailer the framework never wrote (a size that does not fit, a private
// block of another form) changes nothing the instance saves; any input
// leaves every parameter finite and inside its range.

#include "FuzzTarget.h"
#include "StateSupport.h"
#include "Vst3BundleSupport.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace
{

using namespace coriel::test;

struct Rig
{
    juce::ScopedJuceInitialiser_GUI framework;
    std::unique_ptr<juce::AudioPluginInstance> plugin = loadBundle (48000.0, 64);
    juce::MemoryBlock baseline;

    Rig()
    {
        if (plugin == nullptr)
        {
            std::fprintf (stderr, "the bundle %s does not load\n", CORIEL_BUNDLE_PATH);
            std::abort();
        }

        // Away from the defaults, bypassed: the bypass travels in the trailer.
        for (auto* parameter : plugin->getParameters())
            parameter->setValueNotifyingHost (0.3f);

        plugin->getBypassParameter()->setValueNotifyingHost (1.0f);
        baseline = saveState (*plugin);
    }
};

Rig& rig()
{
    static Rig instance;
    return instance;
}

using coriel::fuzz::broken;

/** Whether the framework's VST3 layer wrote the component state's end, judged
    from the bytes alone: either no trailer (the identifier is not its last
    text), or a stored size that fits with room for both sizes, and a private
    block that is empty or the bypass switch alone, as the layer writes it. */
bool trailerIsTheLayers (const std::string& state)
{
    const std::string identifier = "JUCEPrivateData";

    if (state.size() < identifier.size() + 8 || state.compare (state.size() - identifier.size(), identifier.size(), identifier) != 0)
        return true;

    const auto room = identifier.size() + 16;

    if (state.size() < room)
        return false;

    std::uint64_t stored = 0;
    std::memcpy (&stored, state.data() + state.size() - identifier.size() - 8, 8);

    if (stored > state.size() - room)
        return false;

    const auto block = state.substr (state.size() - identifier.size() - 8 - stored, stored);
    // The tree "JUCEPrivateData": a count of one property, "Bypass", a
    // boolean (a size of 1, then the marker 2 for true or 3 for false), and a
    // count of no children. Each count and size is a byte giving its length,
    // then its bytes.
    const auto property = std::string ("\0\x01\x01", 3) + "Bypass" + std::string ("\0\x01\x01", 3);
    const auto bypassSwitch = [&] (char marker) { return identifier + property + marker + std::string (1, '\0'); };
    return block.empty() || block == bypassSwitch ('\x02') || block == bypassSwitch ('\x03');
}

void checkParametersInRange (juce::AudioPluginInstance& plugin)
{
    for (auto* parameter : plugin.getParameters())
    {
        const auto value = parameter->getValue();

        if (! (std::isfinite (value) && value >= 0.0f && value <= 1.0f))
        {
            std::fprintf (stderr, "%s = %g\n", parameter->getName (64).toRawUTF8(), (double) value);
            broken ("a restored parameter is outside its range");
        }
    }
}

} // namespace

CORIEL_FUZZ_TARGET_RIG (rig)

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    auto& r = rig();
    auto& plugin = *r.plugin;
    const std::string rest (reinterpret_cast<const char*> (data) + 1, size - 1);

    restoreState (plugin, r.baseline);
    const auto before = componentState (saveState (plugin));

    if (data[0] % 2 == 0)
    {
        restoreState (plugin, withComponentState (r.baseline, juce::MemoryBlock (rest.data(), rest.size())));

        if (! trailerIsTheLayers (rest) && componentState (saveState (plugin)) != before)
            broken ("a component state with a damaged trailer changed the instance");
    }
    else
    {
        // As coriel-render loads a preset: the instance's VST3 side reads it.
        struct PresetLoad final : juce::ExtensionsVisitor
        {
            juce::MemoryBlock preset;
            void visitVST3Client (const VST3Client& client) override { client.setPreset (preset); }
        } load;
        load.preset = juce::MemoryBlock (rest.data(), rest.size());
        plugin.getExtensions (load);
    }

    checkParametersInRange (plugin);
    return 0;
}
