#include "HostedState.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <unistd.h>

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
// LV2: the framework's hosted state is the instance's LV2 state in Turtle,
// whose one property of the plug-in's own holds its chunk as a string of the
// framework's base64 (an alphabet of letters, digits, '.' and '+', so the
// string is written as it is, between plain quotes).

constexpr auto lv2StateKeyTail = ":StateString";
const auto lv2StateKeyEnd = juce::String (lv2StateKeyTail) + ">";

/** Where the chunk's string lies in the Turtle text: its first character
    and its length. */
std::optional<juce::Range<int>> lv2ChunkText (const juce::String& turtle)
{
    const auto key = turtle.indexOf (lv2StateKeyEnd);

    if (key < 0 || turtle.indexOf (key + 1, lv2StateKeyEnd) >= 0)
        return std::nullopt;

    auto start = key + lv2StateKeyEnd.length();

    while (start < turtle.length() && juce::CharacterFunctions::isWhitespace (turtle[start]))
        ++start;

    const auto end = turtle.indexOfChar (start + 1, '"');

    if (turtle[start] != '"' || end < 0)
        return std::nullopt;

    return juce::Range<int> (start + 1, end);
}

juce::String asText (const juce::MemoryBlock& block)
{
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()), (int) block.getSize());
}

std::optional<juce::MemoryBlock> lv2OwnChunk (const juce::MemoryBlock& hostedState)
{
    const auto turtle = asText (hostedState);
    const auto text = lv2ChunkText (turtle);
    juce::MemoryBlock chunk;

    if (! text || ! chunk.fromBase64Encoding (turtle.substring (text->getStart(), text->getEnd())))
        return std::nullopt;

    return chunk;
}

std::optional<juce::MemoryBlock> lv2WithOwnChunk (const juce::MemoryBlock& hostedState, const juce::MemoryBlock& chunk)
{
    const auto turtle = asText (hostedState);
    const auto text = lv2ChunkText (turtle);

    if (! text)
        return std::nullopt;

    const auto rebuilt = turtle.replaceSection (text->getStart(), text->getLength(), chunk.toBase64Encoding());
    return juce::MemoryBlock (rebuilt.toRawUTF8(), rebuilt.getNumBytesAsUTF8());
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
// Reading an LV2 bundle, the framework's LV2 hosting first tries the path it
// is given as a plug-in URI, which lilv reports on the standard error stream
// as an invalid URI. That one line is held back; anything else lilv says of
// the bundle (a Turtle error in it, say) is passed on.
/** While it lives, the standard error stream goes to a file of its own; at
    the end (a throw included) the stream is restored and what went to the
    file passed on, but for the one line. */
class InvalidUriLineHeldBack
{
public:
    explicit InvalidUriLineHeldBack (const juce::String& path)
        : line ("attempt to map invalid URI `" + path + "'")
    {
        std::fflush (stderr);
        saved = dup (STDERR_FILENO);
        captured = std::tmpfile();

        if (saved < 0 || captured == nullptr || dup2 (fileno (captured), STDERR_FILENO) < 0)
            release();
    }

    ~InvalidUriLineHeldBack()
    {
        if (saved < 0 || captured == nullptr)
        {
            release();
            return;
        }

        std::fflush (stderr);
        dup2 (saved, STDERR_FILENO);
        std::rewind (captured);
        char text[4096];

        while (std::fgets (text, sizeof (text), captured) != nullptr)
            if (! juce::String::fromUTF8 (text).contains (line))
                std::fputs (text, stderr);

        release();
    }

    JUCE_DECLARE_NON_COPYABLE (InvalidUriLineHeldBack)

private:
    void release()
    {
        if (captured != nullptr)
            std::fclose (captured);
        if (saved >= 0)
            close (saved);
        captured = nullptr;
        saved = -1;
    }

    const juce::String line;
    int saved = -1;
    std::FILE* captured = nullptr;
};

} // namespace

std::optional<juce::PluginDescription> findEffect (const juce::File& bundle)
{
    const auto format = formatOf (bundle);

    if (! format)
        return std::nullopt;

    auto& hosting = hostingOf (*format);
    const auto path = bundle.getFullPathName();
    juce::OwnedArray<juce::PluginDescription> found;

    if (hosting.fileMightContainThisPluginType (path))
    {
        std::optional<InvalidUriLineHeldBack> heldBack;
        if (*format == Format::lv2)
            heldBack.emplace (path);

        hosting.findAllTypesForFile (found, path);
    }

    for (const auto* description : found)
        if (! description->isInstrument)
            return *description;

    return std::nullopt;
}

void prepareForPlayback (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize)
{
    plugin.prepareToPlay (sampleRate, blockSize);

    if (formatOf (plugin) == Format::lv2)
        settle (plugin, sampleRate, blockSize);
}

void processBlock (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& block, juce::MidiBuffer& midi, bool bypassed)
{
    if (formatOf (plugin) == Format::vst3)
    {
        if (bypassed)
            plugin.processBlockBypassed (block, midi);
        else
            plugin.processBlock (block, midi);

        return;
    }

    if (auto* bypass = plugin.getBypassParameter())
        bypass->setValue (bypassed ? 1.0f : 0.0f);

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

std::optional<juce::MemoryBlock> presetOwnChunk (const juce::File& file, const juce::MemoryBlock& preset)
{
    if (file.hasFileExtension ("vstpreset"))
    {
        const auto component = vst3PresetComponentState (preset);
        const auto size = component ? ownChunkSize (*component) : std::nullopt;
        return size ? std::optional<juce::MemoryBlock> (juce::MemoryBlock (component->getData(), *size)) : std::nullopt;
    }

    return lv2OwnChunk (preset);
}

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
    return plugin.getPluginDescription().pluginFormatName == juce::LV2PluginFormat::getFormatName() ? Format::lv2 : Format::vst3;
}

juce::AudioPluginFormat& hostingOf (Format format)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Each made on first use: the LV2 hosting reads every LV2 bundle where
    // hosts look as it is made, which a VST3 session has no need of.
    if (format == Format::lv2)
    {
        static juce::LV2PluginFormat lv2;
        return lv2;
    }

    static juce::VST3PluginFormat vst3;
    return vst3;
}

std::optional<juce::MemoryBlock> ownChunk (Format format, const juce::MemoryBlock& hostedState)
{
    return format == Format::lv2 ? lv2OwnChunk (hostedState) : vst3OwnChunk (hostedState);
}

std::optional<juce::MemoryBlock> withOwnChunk (Format format, const juce::MemoryBlock& hostedState, const juce::MemoryBlock& chunk)
{
    return format == Format::lv2 ? lv2WithOwnChunk (hostedState, chunk) : vst3WithOwnChunk (hostedState, chunk);
}

namespace
{
    /** A plain value as Turtle reads it back to the same float. */
    juce::String turtleNumber (float value)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%.9g", (double) value);
        const juce::String number (text);
        return number.containsAnyOf (".e") ? number : number + ".0";
    }

    /** The control ports' values a preset sets: the plug-in's parameters as
        its own chunk holds them, each on the port named by its ID. A host
        that applies only port values to a new instance (not the state) so
        gets the same settings. */
    juce::String lv2PortValues (const juce::MemoryBlock& chunk)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
        juce::StringArray ports;

        if (xml != nullptr)
            for (const auto* entry : xml->getChildIterator())
                if (entry->hasAttribute ("id") && entry->hasAttribute ("value"))
                    ports.add ("[\n\t\tlv2:symbol \"" + entry->getStringAttribute ("id") + "\" ;\n\t\tpset:value "
                               + turtleNumber ((float) entry->getDoubleAttribute ("value")) + "\n\t]");

        return ports.isEmpty() ? juce::String() : "\tlv2:port " + ports.joinIntoString (" , ") + " ;\n";
    }
} // namespace

juce::String lv2Preset (const juce::MemoryBlock& hostedState, const juce::String& pluginUri, const juce::String& label)
{
    const auto turtle = asText (hostedState);
    const auto text = lv2ChunkText (turtle);
    const auto chunk = lv2OwnChunk (hostedState);

    if (! text || ! chunk)
        return {};

    // The preset's own URI is its file's: "<>", as in the presets LV2 hosts save.
    return "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
           "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
           "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
           "\n"
           "<>\n"
           "\ta pset:Preset ;\n"
           "\tlv2:appliesTo <" + pluginUri + "> ;\n"
           "\trdfs:label \"" + label.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\" ;\n"
           + lv2PortValues (*chunk) +
           "\tstate:state [\n"
           "\t\t<" + pluginUri + lv2StateKeyTail + "> \"" + turtle.substring (text->getStart(), text->getEnd()) + "\"\n"
           "\t] .\n";
}

std::optional<juce::MemoryBlock> lv2PresetAsState (const juce::String& preset, const juce::File& file, const juce::String& pluginUri)
{
    const juce::MemoryBlock presetBytes (preset.toRawUTF8(), preset.getNumBytesAsUTF8());

    if (! preset.contains ("<" + pluginUri + lv2StateKeyTail + ">") || ! lv2OwnChunk (presetBytes))
        return std::nullopt;

    // The state the host reads has no base of its own: the file's, for "<>".
    const auto state = "@base <" + juce::URL (file).toString (false) + "> .\n" + preset;
    return juce::MemoryBlock (state.toRawUTF8(), state.getNumBytesAsUTF8());
}

} // namespace coriel::hosting
