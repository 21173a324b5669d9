// The built bundles as a host runs them: the VST3 and the LV2, each loaded
// through coriel-render's hosting of its format, prepared, and called block
// by block through the format's layer, whose per-call work (parameter and
// port bookkeeping, buffer mapping) is part of what a user pays. Stereo,
// 48 kHz, 512- and 64-sample blocks, each case also as a ratio to the
// framework's 4x round trip measured in this same run.

#include "BenchmarkTable.h"

#include "Hosting.h"

#include <memory>

namespace coriel::bench
{
namespace
{

using hosting::Format;

std::unique_ptr<juce::AudioPluginInstance> loadBundle (Format which, int blockSize)
{
#ifdef CORIEL_LV2_BUNDLE_PATH
    const juce::File bundle (which == Format::lv2 ? CORIEL_LV2_BUNDLE_PATH : CORIEL_BUNDLE_PATH);
#else
    if (which == Format::lv2)
        return nullptr;

    const juce::File bundle (CORIEL_BUNDLE_PATH);
#endif

    juce::String error;
    return hosting::hostingOf (which).load (bundle, sampleRate, blockSize, error);
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (256) == name)
            return parameter;

    return nullptr;
}

// controlMoved: the host moves a control (separation, between two values)
// before every block, as automation does: what the format's layer does on
// its audio thread to hand a value on is part of the cost.
enum class Mode { headroomOn, headroomOff, bypass, controlMoved };

void Bundle (benchmark::State& state, Format format, Mode mode)
{
    const int blockSize = (int) state.range (0);
    auto plugin = loadBundle (format, blockSize);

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
    auto* moved = mode == Mode::controlMoved ? parameterNamed (*plugin, "Separation") : nullptr;
    int blocks = 0;

    if (mode == Mode::controlMoved && moved == nullptr)
    {
        state.SkipWithError ("the bundle has no separation control");
        return;
    }

    for (auto _ : state)
    {
        if (moved != nullptr)
            moved->setValue ((++blocks & 1) != 0 ? 0.4f : 0.6f);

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
BENCHMARK_CAPTURE (Bundle, headroomOn, Format::vst3, Mode::headroomOn)->Name ("bundle: 245F, headroom on")->Arg (largeBlock)->Arg (smallBlock);
BENCHMARK_CAPTURE (Bundle, headroomOff, Format::vst3, Mode::headroomOff)->Name ("bundle: 245F, headroom off")->Arg (largeBlock)->Arg (smallBlock);
BENCHMARK_CAPTURE (Bundle, bypass, Format::vst3, Mode::bypass)->Name ("bundle: host bypass")->Arg (largeBlock)->Arg (smallBlock);
BENCHMARK_CAPTURE (Bundle, controlMoved, Format::vst3, Mode::controlMoved)->Name ("bundle: a control moved every block")->Arg (largeBlock)->Arg (smallBlock);
#ifdef CORIEL_LV2_BUNDLE_PATH
BENCHMARK_CAPTURE (Bundle, lv2HeadroomOn, Format::lv2, Mode::headroomOn)->Name ("LV2 bundle: 245F, headroom on")->Arg (largeBlock)->Arg (smallBlock);
BENCHMARK_CAPTURE (Bundle, lv2HeadroomOff, Format::lv2, Mode::headroomOff)->Name ("LV2 bundle: 245F, headroom off")->Arg (largeBlock)->Arg (smallBlock);
BENCHMARK_CAPTURE (Bundle, lv2Bypass, Format::lv2, Mode::bypass)->Name ("LV2 bundle: host bypass")->Arg (largeBlock)->Arg (smallBlock);
BENCHMARK_CAPTURE (Bundle, lv2ControlMoved, Format::lv2, Mode::controlMoved)->Name ("LV2 bundle: a control moved every block")->Arg (largeBlock)->Arg (smallBlock);
#endif

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    return runAndTabulate (argc, argv);
}
