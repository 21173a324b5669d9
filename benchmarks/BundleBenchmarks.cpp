// The built bundle as a host runs it: loaded through the framework's VST3
// hosting, prepared, and called block by block through the VST3 layer, whose
// per-call work (parameter and bus bookkeeping, buffer mapping) is part of
// what a user pays. Stereo, 48 kHz, 512- and 64-sample blocks, each case also
// as a ratio to the framework's 4x round trip measured in this same run.

#include "BenchmarkTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace coriel::bench
{
namespace
{

std::unique_ptr<juce::AudioPluginInstance> loadBundle (int blockSize)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    // The path as the build gives it ends in "..": the framework tidies it up.
    format.findAllTypesForFile (found, juce::File (CORIEL_BUNDLE_PATH).getFullPathName());

    if (found.size() != 1)
        return nullptr;

    juce::String error;
    return format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (256) == name)
            return parameter;

    return nullptr;
}

enum class Mode { headroomOn, headroomOff, bypass };

void Bundle (benchmark::State& state, Mode mode)
{
    const int blockSize = (int) state.range (0);
    auto plugin = loadBundle (blockSize);

    if (plugin == nullptr)
    {
        state.SkipWithError ("the bundle did not load");
        return;
    }

    auto* headroom = parameterNamed (*plugin, "Analog Headroom");

    if (headroom == nullptr)
    {
        state.SkipWithError ("the bundle has no headroom switch");
        return;
    }

    headroom->setValueNotifyingHost (mode == Mode::headroomOff ? 0.0f : 1.0f);
    plugin->getBypassParameter()->setValueNotifyingHost (mode == Mode::bypass ? 1.0f : 0.0f);
    plugin->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    plugin->prepareToPlay (sampleRate, blockSize);

    const auto input = noiseBlock (blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        buffer.makeCopyOf (input, true);
        plugin->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    reportPerSample (state, blockSize);
    plugin->releaseResources();
}

} // namespace
} // namespace coriel::bench

using namespace coriel::bench;

BENCHMARK (FrameworkRoundTrip)->Name ("framework 4x round trip")->Arg (largeBlock)->Arg (smallBlock);
BENCHMARK_CAPTURE (Bundle, headroomOn, Mode::headroomOn)->Name ("bundle: 245F, headroom on")->Arg (largeBlock)->Arg (smallBlock);
BENCHMARK_CAPTURE (Bundle, headroomOff, Mode::headroomOff)->Name ("bundle: 245F, headroom off")->Arg (largeBlock)->Arg (smallBlock);
BENCHMARK_CAPTURE (Bundle, bypass, Mode::bypass)->Name ("bundle: host bypass")->Arg (largeBlock)->Arg (smallBlock);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    return runAndTabulate (argc, argv);
}
