#include "Hosting.h"

#include "Lv2Instance.h"
#include "Lv2Lilv.h"

#include "lv2/StateText.h"

#include <cstdio>
#include <string>

namespace coriel::hosting
{
namespace
{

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

/** Read through a copy that ends in a zero byte: the framework's UTF-8
    reading takes the continuation bytes of a sequence cut off at the end of
    what it is given from past that end. */
juce::String asText (const juce::MemoryBlock& block)
{
    const std::string bytes (static_cast<const char*> (block.getData()), block.getSize());
    return juce::String::fromUTF8 (bytes.c_str(), (int) bytes.size());
}

/** The chunk, read as the plug-in reads its state text: the framework's own
    decoder sizes its block by the byte count before the digits, whatever
    the digits hold, so a damaged count would have it allocate gigabytes. */
std::optional<juce::MemoryBlock> lv2OwnChunk (const juce::MemoryBlock& hostedState)
{
    const auto turtle = asText (hostedState);
    const auto text = lv2ChunkText (turtle);

    if (! text)
        return std::nullopt;

    const auto digits = turtle.substring (text->getStart(), text->getEnd());
    return lv2::chunkOfStateText (digits.toRawUTF8(), digits.getNumBytesAsUTF8());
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

/** Why a preset file's text is not one this host hands to the plug-in;
    empty if it is one. */
juce::String lv2PresetFault (const juce::String& preset, const juce::String& pluginUri, const juce::String& pluginName)
{
    const auto reading = lv2host::readTurtle (preset.toStdString());

    if (! reading.wellFormed)
        return "is damaged: it is not well-formed Turtle";

    if (! reading.namesAPreset)
        return "is not an LV2 preset";

    if (! preset.contains ("<" + pluginUri + lv2StateKeyTail + ">"))
        return "is not a preset for " + pluginName;

    const juce::MemoryBlock presetBytes (preset.toRawUTF8(), preset.getNumBytesAsUTF8());

    if (! lv2OwnChunk (presetBytes))
        return "is damaged: its state text is not of the form the plug-in writes";

    return {};
}

/** A preset as the state the host reads, which has no base of its own: the
    file's, for "<>". */
juce::MemoryBlock lv2PresetAsState (const juce::String& preset, const juce::File& file)
{
    const auto state = "@base <" + juce::URL (file).toString (false) + "> .\n" + preset;
    return juce::MemoryBlock (state.toRawUTF8(), state.getNumBytesAsUTF8());
}

//==============================================================================
/** LV2 bundles hosted through lilv, each from the very folder named
    (Lv2Instance.h). */
class Lv2Hosting final : public FormatHosting
{
public:
    std::optional<juce::PluginDescription> findEffect (const juce::File& bundle, juce::String& whyNot) override
    {
        return describeLv2Effect (bundle, whyNot);
    }

    std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error) override
    {
        return loadLv2Effect (bundle, sampleRate, blockSize, error);
    }

    /** The instance then runs on silence for a moment, as a host runs it
        between opening a project and playing it, which also reads its
        latency: an LV2 plug-in reports it on an output port that holds it
        only once it has run. */
    void prepareForPlayback (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize) override
    {
        plugin.prepareToPlay (sampleRate, blockSize);
        settle (plugin, sampleRate, blockSize);
    }

    std::optional<juce::MemoryBlock> ownChunk (const juce::MemoryBlock& hostedState) const override { return lv2OwnChunk (hostedState); }

    std::optional<juce::MemoryBlock> withOwnChunk (const juce::MemoryBlock& hostedState, const juce::MemoryBlock& chunk) const override
    {
        return lv2WithOwnChunk (hostedState, chunk);
    }

    juce::String presetExtension() const override { return "ttl"; }

    /** Of a well-formed preset alone, as loadPreset takes none other. */
    std::optional<juce::MemoryBlock> presetOwnChunk (const juce::MemoryBlock& preset) const override
    {
        const auto reading = lv2host::readTurtle (asText (preset).toStdString());
        return reading.wellFormed && reading.namesAPreset ? lv2OwnChunk (preset) : std::nullopt;
    }

    /** A preset file goes in as a state of its own, which holds the
        plug-in's chunk and its port values; a text with a syntax error
        anywhere is refused whole, as lilv would restore the part before it. */
    bool loadPreset (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& preset, const juce::File& file, juce::String& whyNot) override
    {
        const auto text = asText (preset);
        whyNot = lv2PresetFault (text, plugin.getPluginDescription().fileOrIdentifier, plugin.getName());

        if (whyNot.isNotEmpty())
            return false;

        const auto state = lv2PresetAsState (text, file);
        plugin.setStateInformation (state.getData(), (int) state.getSize());
        return true;
    }

    /** Named as the host names it, after its file. */
    std::optional<juce::MemoryBlock> preset (juce::AudioPluginInstance& plugin, const juce::String& label) override
    {
        juce::MemoryBlock state;
        plugin.getStateInformation (state);
        const auto text = lv2Preset (state, plugin.getPluginDescription().fileOrIdentifier, label);

        if (text.isEmpty())
            return std::nullopt;

        return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }
};

} // namespace

std::unique_ptr<FormatHosting> makeLv2Hosting()
{
    return std::make_unique<Lv2Hosting>();
}

} // namespace coriel::hosting
