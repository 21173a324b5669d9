#include "Hosting.h"

#include "Lv2Instance.h"

#include <cmath>

namespace coriel::hosting
{

#if ! CORIEL_HOSTS_LV2
namespace
{
    /** A build without LV2 hosting (the format is Linux's here) says so of
        every LV2 bundle. */
    class NoLv2Hosting final : public FormatHosting
    {
    public:
        std::optional<juce::PluginDescription> findEffect (const juce::File&, juce::String& whyNot) override
        {
            whyNot = reason;
            return std::nullopt;
        }

        std::unique_ptr<juce::AudioPluginInstance> load (const juce::File&, double, int, juce::String& error) override
        {
            error = reason;
            return nullptr;
        }

        void prepareForPlayback (juce::AudioPluginInstance&, double, int) override {}
        std::optional<juce::MemoryBlock> ownChunk (const juce::MemoryBlock&) const override { return std::nullopt; }
        std::optional<juce::MemoryBlock> withOwnChunk (const juce::MemoryBlock&, const juce::MemoryBlock&) const override { return std::nullopt; }
        juce::String presetExtension() const override { return "ttl"; }
        std::optional<juce::MemoryBlock> presetOwnChunk (const juce::MemoryBlock&) const override { return std::nullopt; }
        bool loadPreset (juce::AudioPluginInstance&, const juce::MemoryBlock&, const juce::File&, juce::String& whyNot) override
        {
            whyNot = "cannot be loaded: " + reason;
            return false;
        }
        std::optional<juce::MemoryBlock> preset (juce::AudioPluginInstance&, const juce::String&) override { return std::nullopt; }

    private:
        const juce::String reason = "this build of coriel-render hosts VST3 alone: LV2 is hosted on Linux";
    };
} // namespace

std::unique_ptr<FormatHosting> makeLv2Hosting()
{
    return std::make_unique<NoLv2Hosting>();
}
#endif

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

    for (auto left = (int) std::ceil (settlingSeconds * sampleRate); left > 0; left -= blockSize)
    {
        silence.clear();
        juce::AudioBuffer<float> block (silence.getArrayOfWritePointers(), silence.getNumChannels(), juce::jmin (left, blockSize));
        plugin.processBlock (block, midi);
    }
}

} // namespace coriel::hosting
