/*
 * Tells VST3 from LV2 for bundles, instances and preset files, and hands out the matching
 * FormatHosting. The instance overload of hostingOf goes through formatOf, so a caller need not
 * know the format. processBlock and settle work on an instance of either format, which must be
 * prepared first.
 */
#include "Hosting.h"

#include "Lv2Instance.h"

#include <cmath>

namespace coriel::hosting
{

std::optional<Format> formatOf (const juce::File& bundle)
{
    if (bundle.hasFileExtension ("vst3"))
        return Format::vst3;

    if (bundle.hasFileExtension ("lv2"))
        return Format::lv2;

    return std::nullopt;
}

Format formatOf (const juce::AudioPluginInstance& plugin)
{
    return plugin.getPluginDescription().pluginFormatName == lv2FormatName ? Format::lv2 : Format::vst3;
}

Format formatOfPreset (const juce::File& preset)
{
    return preset.hasFileExtension (hostingOf (Format::vst3).presetExtension()) ? Format::vst3 : Format::lv2;
}

FormatHosting& hostingOf (Format format)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (format == Format::lv2)
    {
        // Made only when this branch is first taken, so a process that asks for VST3 alone never
        // makes the LV2 hosting.
        static const auto lv2 = makeLv2Hosting();
        return *lv2;
    }

    static const auto vst3 = makeVst3Hosting();
    return *vst3;
}

FormatHosting& hostingOf (const juce::AudioPluginInstance& plugin)
{
    return hostingOf (formatOf (plugin));
}

void processBlock (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& block, juce::MidiBuffer& midi, bool bypassed)
{
    if (bypassed)
        plugin.processBlockBypassed (block, midi);
    else
        plugin.processBlock (block, midi);
}

void settle (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize)
{
    constexpr double settlingSeconds = 0.2;
    juce::AudioBuffer<float> silence (juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), blockSize);
    juce::MidiBuffer midi;

    // At 44100 Hz with blocks of 512 this runs 8820 samples: 17 full blocks, then one of 116.
    for (auto left = (int) std::ceil (settlingSeconds * sampleRate); left > 0; left -= blockSize)
    {
        // The plug-in writes its output over its input, so the buffer is cleared before each
        // block.
        silence.clear();
        juce::AudioBuffer<float> block (silence.getArrayOfWritePointers(), silence.getNumChannels(), juce::jmin (left, blockSize));
        plugin.processBlock (block, midi);
    }
}

} // namespace coriel::hosting
