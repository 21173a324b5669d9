#include "Hosting.h"

namespace coriel::hosting
{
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

} // namespace coriel::hosting
