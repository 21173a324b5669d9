#include "Hosting.h"

#include <cstring>
#include <functional>

namespace coriel::hosting
{
namespace
{

//==============================================================================
// VST3: the framework's hosted state is XML holding the component state in
// base64; the component state starts with the plug-in's chunk (the
// framework's binary XML: magic, text length, text and a zero byte).

constexpr size_t binaryXmlHeader = 8;

std::unique_ptr<juce::XmlElement> hostedXml (const juce::MemoryBlock& hostedState)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostedState.getData(), (int) hostedState.getSize());
    return xml != nullptr && xml->getChildByName ("IComponent") != nullptr ? std::move (xml) : nullptr;
}

std::optional<juce::MemoryBlock> componentState (const juce::XmlElement& hosted)
{
    juce::MemoryBlock component;

    if (! component.fromBase64Encoding (hosted.getChildElementAllSubText ("IComponent", {})))
        return std::nullopt;

    return component;
}

/** The length of the plug-in's chunk at the head of a component state. */
std::optional<size_t> ownChunkSize (const juce::MemoryBlock& component)
{
    if (component.getSize() < binaryXmlHeader || juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize()) == nullptr)
        return std::nullopt;

    const auto stated = binaryXmlHeader + juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (component.getData(), 4)) + 1;
    return juce::jmin ((size_t) stated, component.getSize());
}

std::optional<juce::MemoryBlock> vst3OwnChunk (const juce::MemoryBlock& hostedState)
{
    const auto hosted = hostedXml (hostedState);
    const auto component = hosted != nullptr ? componentState (*hosted) : std::nullopt;
    const auto size = component ? ownChunkSize (*component) : std::nullopt;

    if (! size)
        return std::nullopt;

    return juce::MemoryBlock (component->getData(), *size);
}

std::optional<juce::MemoryBlock> vst3WithOwnChunk (const juce::MemoryBlock& hostedState, const juce::MemoryBlock& chunk)
{
    const auto hosted = hostedXml (hostedState);
    const auto component = hosted != nullptr ? componentState (*hosted) : std::nullopt;
    const auto size = component ? ownChunkSize (*component) : std::nullopt;

    if (! size)
        return std::nullopt;

    auto rebuilt = chunk;
    rebuilt.append (juce::addBytesToPointer (component->getData(), *size), component->getSize() - *size);

    auto* element = hosted->getChildByName ("IComponent");
    element->deleteAllTextElements();
    element->addTextElement (rebuilt.toBase64Encoding());

    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*hosted, result);
    return result;
}

//==============================================================================
// A VST3 preset file: "VST3", a version, the class ID in 32 characters and
// the offset of the chunk list ("List", a count, then an ID, an offset and a
// size for each chunk, little-endian); the component state is the "Comp" chunk.

std::optional<juce::MemoryBlock> vst3PresetComponentState (const juce::MemoryBlock& preset)
{
    constexpr size_t headerSize = 48, listHeaderSize = 8, entrySize = 20;
    const auto* bytes = static_cast<const char*> (preset.getData());
    const auto size = preset.getSize();

    if (size < headerSize || std::memcmp (bytes, "VST3", 4) != 0)
        return std::nullopt;

    const auto listOffset = (juce::uint64) juce::ByteOrder::littleEndianInt64 (bytes + 40);

    if (listOffset > size - listHeaderSize || std::memcmp (bytes + listOffset, "List", 4) != 0)
        return std::nullopt;

    const auto count = (juce::uint64) juce::ByteOrder::littleEndianInt (bytes + listOffset + 4);

    for (juce::uint64 n = 0; n < count && listOffset + listHeaderSize + (n + 1) * entrySize <= size; ++n)
    {
        const auto* entry = bytes + listOffset + listHeaderSize + n * entrySize;
        const auto offset = (juce::uint64) juce::ByteOrder::littleEndianInt64 (entry + 4);
        const auto length = (juce::uint64) juce::ByteOrder::littleEndianInt64 (entry + 12);

        if (std::memcmp (entry, "Comp", 4) == 0 && offset <= size && length <= size - offset)
            return juce::MemoryBlock (bytes + offset, (size_t) length);
    }

    return std::nullopt;
}


//==============================================================================
/** Runs `action` with the instance's VST3 side, if it has one. */
void withVst3 (juce::AudioPluginInstance& plugin, std::function<void (const juce::ExtensionsVisitor::VST3Client&)> action)
{
    struct Visitor final : juce::ExtensionsVisitor
    {
        std::function<void (const VST3Client&)> action;
        void visitVST3Client (const VST3Client& client) override { action (client); }
    };

    Visitor visitor;
    visitor.action = std::move (action);
    plugin.getExtensions (visitor);
}

/** The framework's VST3 hosting, as a DAW hosts the bundle. */
class Vst3Hosting final : public FormatHosting
{
public:
    std::optional<juce::PluginDescription> findEffect (const juce::File& bundle, juce::String& whyNot) override
    {
        const auto path = bundle.getFullPathName();
        juce::OwnedArray<juce::PluginDescription> found;

        if (format.fileMightContainThisPluginType (path))
            format.findAllTypesForFile (found, path);

        for (const auto* description : found)
            if (! description->isInstrument)
                return *description;

        whyNot = path + " is not a VST3 effect";
        return std::nullopt;
    }

    std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error) override
    {
        const auto description = findEffect (bundle, error);
        return description ? format.createInstanceFromDescription (*description, sampleRate, blockSize, error) : nullptr;
    }

    void prepareForPlayback (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize) override
    {
        plugin.prepareToPlay (sampleRate, blockSize);
    }

    std::optional<juce::MemoryBlock> ownChunk (const juce::MemoryBlock& hostedState) const override { return vst3OwnChunk (hostedState); }

    std::optional<juce::MemoryBlock> withOwnChunk (const juce::MemoryBlock& hostedState, const juce::MemoryBlock& chunk) const override
    {
        return vst3WithOwnChunk (hostedState, chunk);
    }

    juce::String presetExtension() const override { return "vstpreset"; }

    std::optional<juce::MemoryBlock> presetOwnChunk (const juce::MemoryBlock& preset) const override
    {
        const auto component = vst3PresetComponentState (preset);
        const auto size = component ? ownChunkSize (*component) : std::nullopt;
        return size ? std::optional<juce::MemoryBlock> (juce::MemoryBlock (component->getData(), *size)) : std::nullopt;
    }

    /** The host's copy of the parameter values follows a state restore, not
        a preset load, which a round trip through the state brings up to date. */
    bool loadPreset (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& preset, const juce::File&) override
    {
        bool loaded = false;
        withVst3 (plugin, [&] (const auto& vst3) { loaded = vst3.setPreset (preset); });

        if (loaded)
        {
            juce::MemoryBlock state;
            plugin.getStateInformation (state);
            plugin.setStateInformation (state.getData(), (int) state.getSize());
        }

        return loaded;
    }

    std::optional<juce::MemoryBlock> preset (juce::AudioPluginInstance& plugin, const juce::String&) override
    {
        juce::MemoryBlock preset;
        withVst3 (plugin, [&] (const auto& vst3) { preset = vst3.getPreset(); });
        return preset.isEmpty() ? std::nullopt : std::optional<juce::MemoryBlock> (preset);
    }

private:
    juce::VST3PluginFormat format;
};

} // namespace

std::unique_ptr<FormatHosting> makeVst3Hosting()
{
    return std::make_unique<Vst3Hosting>();
}

} // namespace coriel::hosting
