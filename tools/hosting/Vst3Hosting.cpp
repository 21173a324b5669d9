#include "Hosting.h"

#include <cstring>
#include <functional>
#include <vector>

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

/** The length of the plug-in's chunk at the head of a component state: the
    framework's binary XML header, then the length it states, as far as the
    state holds it. The text is not parsed here: a preset's may be damaged,
    and the framework's XML reader is not safe on every damage (the plug-in
    checks the text itself before it reads it). */
std::optional<size_t> ownChunkSize (const juce::MemoryBlock& component)
{
    constexpr juce::uint32 binaryXmlMagic = 0x21324356;

    if (component.getSize() <= binaryXmlHeader || juce::ByteOrder::littleEndianInt (component.getData()) != binaryXmlMagic)
        return std::nullopt;

    const auto stated = (size_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (component.getData(), 4));
    return juce::jmin (binaryXmlHeader + stated + 1, component.getSize());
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
//
// The SDK's reader, which the framework's hosting hands the file to, takes
// each chunk's offset and size as the file states them (our patch to its
// memory stream keeps it from reading outside the file, but a chunk cut
// short that way reaches the plug-in as a damaged state). So the whole list
// is checked here first, and a file whose list or chunks lie outside it is
// refused as damaged, saying where.

struct Vst3PresetChunk
{
    char id[4] {};
    juce::uint64 offset = 0, size = 0;

    bool is (const char* wanted) const { return std::memcmp (id, wanted, sizeof (id)) == 0; }

    /** The ID as a message shows it, each byte that is not a printable
        character as a question mark. */
    juce::String name() const
    {
        juce::String text;

        for (const auto c : id)
        {
            const auto byte = (unsigned char) c;
            text += byte >= 32 && byte < 127 ? juce::String::charToString ((juce::juce_wchar) byte) : "?";
        }

        return text;
    }
};

constexpr size_t vst3PresetHeaderSize = 48, vst3ListHeaderSize = 8, vst3ListEntrySize = 20;

/** The chunks a VST3 preset file lists; nothing if it is not a VST3 preset
    (no header), or, with what is wrong in `damage`, if its list or a chunk
    lies outside the file. */
std::optional<std::vector<Vst3PresetChunk>> vst3PresetChunks (const juce::MemoryBlock& preset, juce::String& damage)
{
    const auto* bytes = static_cast<const char*> (preset.getData());
    const auto size = (juce::uint64) preset.getSize();

    if (size < vst3PresetHeaderSize || std::memcmp (bytes, "VST3", 4) != 0)
        return std::nullopt;

    const auto listOffset = (juce::uint64) juce::ByteOrder::littleEndianInt64 (bytes + 40);

    if (listOffset < vst3PresetHeaderSize || listOffset > size - vst3ListHeaderSize || std::memcmp (bytes + listOffset, "List", 4) != 0)
    {
        damage = "it states its chunk list at byte " + juce::String ((juce::int64) listOffset) + ", where the file's " + juce::String (size)
                 + " bytes hold none";
        return std::nullopt;
    }

    const auto count = (juce::int32) juce::ByteOrder::littleEndianInt (bytes + listOffset + 4);
    const auto room = (size - listOffset - vst3ListHeaderSize) / vst3ListEntrySize;

    if (count <= 0 || (juce::uint64) count > room)
    {
        damage = "its chunk list claims " + juce::String (count) + " chunks, the file holds " + juce::String (room);
        return std::nullopt;
    }

    std::vector<Vst3PresetChunk> chunks;

    for (juce::int32 n = 0; n < count; ++n)
    {
        const auto* entry = bytes + listOffset + vst3ListHeaderSize + (size_t) n * vst3ListEntrySize;
        Vst3PresetChunk chunk;
        std::memcpy (chunk.id, entry, sizeof (chunk.id));
        chunk.offset = (juce::uint64) juce::ByteOrder::littleEndianInt64 (entry + 4);
        chunk.size = (juce::uint64) juce::ByteOrder::littleEndianInt64 (entry + 12);

        if (chunk.offset > size || chunk.size > size - chunk.offset)
        {
            damage = "its chunk " + juce::String (n + 1) + " ('" + chunk.name() + "') claims " + juce::String ((juce::int64) chunk.size) + " bytes at byte "
                     + juce::String ((juce::int64) chunk.offset) + ", the file holds " + juce::String (size);
            return std::nullopt;
        }

        chunks.push_back (chunk);
    }

    return chunks;
}

/** The component state in a VST3 preset file whose chunks all lie inside it. */
std::optional<juce::MemoryBlock> vst3PresetComponentState (const juce::MemoryBlock& preset)
{
    juce::String damage;
    const auto chunks = vst3PresetChunks (preset, damage);

    if (chunks)
        for (const auto& chunk : *chunks)
            if (chunk.is ("Comp"))
                return juce::MemoryBlock (juce::addBytesToPointer (preset.getData(), chunk.offset), (size_t) chunk.size);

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
    bool loadPreset (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& preset, const juce::File&, juce::String& whyNot) override
    {
        juce::String damage;

        if (! vst3PresetChunks (preset, damage))
        {
            whyNot = damage.isEmpty() ? "is not a VST3 preset" : "is damaged: " + damage;
            return false;
        }

        bool loaded = false;
        withVst3 (plugin, [&] (const auto& vst3) { loaded = vst3.setPreset (preset); });

        if (! loaded)
        {
            whyNot = "is not a preset for " + plugin.getName();
            return false;
        }

        juce::MemoryBlock state;
        plugin.getStateInformation (state);
        plugin.setStateInformation (state.getData(), (int) state.getSize());
        return true;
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
