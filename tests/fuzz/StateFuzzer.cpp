// Fuzzes setStateInformation with what a damaged or hostile project file can
// hold. The first input byte picks how the rest is used:
//   0: the rest is the chunk, byte for byte (the seed corpus holds valid
//      chunks, so mutations reach the XML, its attributes and the length field);
//   1: the rest is the XML text, wrapped in a correct header;
//   2: the next four bytes are the length field, the rest is the text.
// Properties: no crash, no hang, no sanitizer report; a chunk the plug-in
// cannot use (nested deeper than any state included) changes nothing; a chunk it takes leaves every parameter finite
// and inside its range, the circuit as its revision says, and the audio finite.

#include "FuzzTarget.h"
#include "StateSupport.h"
#include "shell/Processor.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <pthread.h>
#include <regex>
#include <string_view>
#include <utility>
#include <vector>

namespace
{

using coriel::test::restoreState;
using coriel::test::saveState;

struct Rig
{
    juce::ScopedJuceInitialiser_GUI framework;
    std::unique_ptr<coriel::Processor> processor { dynamic_cast<coriel::Processor*> (createPluginFilter()) };
    juce::MemoryBlock baselines[2];
    juce::AudioBuffer<float> buffer { 2, 64 };
    juce::MidiBuffer midi;

    Rig()
    {
        processor->prepareToPlay (48000.0, 64);

        // Two starting points away from the defaults, one per circuit.
        for (int i = 0; i < 2; ++i)
        {
            for (auto* p : processor->getParameters())
                p->setValueNotifyingHost (i == 0 ? 0.3f : 0.8f);

            processor->useOriginalCircuit = i == 0;
            baselines[i] = saveState (*processor);
        }
    }
};

Rig& rig()
{
    static Rig instance;
    return instance;
}

using coriel::fuzz::broken;

/** Well-formed UTF-8 up to the first zero byte, by the Unicode standard's
    table of well-formed byte sequences (each row: lead byte range, then the
    allowed range of the second byte; later bytes are 80..BF). */
bool wellFormedUtf8 (const std::uint8_t* text, int length)
{
    struct Row { std::uint8_t leadLow, leadHigh, secondLow, secondHigh; int size; };
    static constexpr Row rows[] = {
        { 0xc2, 0xdf, 0x80, 0xbf, 2 }, { 0xe0, 0xe0, 0xa0, 0xbf, 3 }, { 0xe1, 0xec, 0x80, 0xbf, 3 },
        { 0xed, 0xed, 0x80, 0x9f, 3 }, { 0xee, 0xef, 0x80, 0xbf, 3 }, { 0xf0, 0xf0, 0x90, 0xbf, 4 },
        { 0xf1, 0xf3, 0x80, 0xbf, 4 }, { 0xf4, 0xf4, 0x80, 0x8f, 4 },
    };

    for (int i = 0; i < length && text[i] != 0;)
    {
        if (text[i] < 0x80)
        {
            ++i;
            continue;
        }

        const Row* row = nullptr;
        for (const auto& r : rows)
            if (text[i] >= r.leadLow && text[i] <= r.leadHigh)
                row = &r;

        if (row == nullptr || i + row->size > length || text[i + 1] < row->secondLow || text[i + 1] > row->secondHigh)
            return false;

        for (int k = 2; k < row->size; ++k)
            if (text[i + k] < 0x80 || text[i + k] > 0xbf)
                return false;

        i += row->size;
    }

    return true;
}

/** A "<?" past the leading XML declaration, if there is one (the framework's
    XML reader loops for ever on a processing instruction inside an element). */
bool hasLaterProcessingInstruction (const std::uint8_t* text, int length)
{
    const std::string_view view (reinterpret_cast<const char*> (text), (size_t) length);
    const auto content = view.substr (0, view.find ('\0'));
    const auto first = content.find_first_not_of (" \t\r\n");
    size_t from = 0;

    if (first != std::string_view::npos && content.substr (first, 2) == "<?")
    {
        const auto close = content.find ("?>", first + 2);
        from = close == std::string_view::npos ? content.size() : close + 2;
    }

    return content.find ("<?", from) != std::string_view::npos;
}

/** A '&' that starts none of the references the framework's reader expands
    to one character: XML's five (in any letter case) and character
    references of at most 8 hex or 12 decimal digits. */
bool hasOtherReference (const std::uint8_t* text, int length)
{
    const std::string_view view (reinterpret_cast<const char*> (text), (size_t) length);
    const auto content = view.substr (0, view.find ('\0'));
    static const std::regex known ("^&(amp;|quot;|apos;|lt;|gt;|#[0-9]{1,12};|#[xX][0-9a-fA-F]{1,8};)", std::regex::icase);

    for (auto at = content.find ('&'); at != std::string_view::npos; at = content.find ('&', at + 1))
    {
        const auto rest = content.substr (at, 16);
        if (! std::regex_search (rest.begin(), rest.end(), known))
            return true;
    }

    return false;
}

/** What the framework's reader makes of a chunk. The reader, and the
    element's destructor, recurse once per level of nesting, and no input
    nests deeper than it has '<': one that could outgrow this thread's stack
    is read on a thread with room for any input (a thread each time would
    cost most of the fuzzer's pace). */
struct Reading
{
    bool parsed = false;
    bool rightTag = false;
    int depth = 0;
    int revision = 1;
};

int depthOf (const juce::XmlElement& root)
{
    int deepest = 0;
    std::vector<std::pair<const juce::XmlElement*, int>> pending { { &root, 1 } };

    while (! pending.empty())
    {
        const auto [element, depth] = pending.back();
        pending.pop_back();
        deepest = std::max (deepest, depth);

        // A text child is no level the reader recurses into.
        for (const auto* child : element->getChildIterator())
            if (! child->isTextElement())
                pending.emplace_back (child, depth + 1);
    }

    return deepest;
}

Reading readWithRoom (const juce::MemoryBlock& chunk)
{
    Reading reading;
    const auto read = [&] {
        if (const auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize()))
        {
            reading.parsed = true;
            reading.rightTag = xml->getTagName().equalsIgnoreCase ("TOLV_CORIEL_STEREO");
            reading.depth = depthOf (*xml);
            reading.revision = juce::ValueTree::fromXml (*xml).getProperty ("circuitRevision", 1);
        }
    };

    const auto* bytes = static_cast<const char*> (chunk.getData());

    if (std::count (bytes, bytes + chunk.getSize(), '<') < 1000)
    {
        read();
        return reading;
    }

    pthread_attr_t attributes;
    pthread_attr_init (&attributes);
    pthread_attr_setstacksize (&attributes, 1024 * 1024 * 1024);
    pthread_t thread;
    auto run = [] (void* job) -> void* { (*static_cast<decltype (read)*> (job))(); return nullptr; };
    if (pthread_create (&thread, &attributes, run, (void*) &read) != 0)
        broken ("no thread for the reader");
    pthread_join (thread, nullptr);
    pthread_attr_destroy (&attributes);
    return reading;
}

juce::MemoryBlock chunkFrom (const std::uint8_t* data, size_t size)
{
    juce::MemoryBlock chunk;

    if (size == 0)
        return chunk;

    const int mode = data[0] % 3;
    ++data;
    --size;

    if (mode == 0)
    {
        chunk.append (data, size);
    }
    else if (mode == 1)
    {
        const std::uint32_t magic = 0x21324356, length = (std::uint32_t) size;
        chunk.append (&magic, 4);
        chunk.append (&length, 4);
        chunk.append (data, size);
        chunk.append ("", 1);
    }
    else if (size >= 4)
    {
        const std::uint32_t magic = 0x21324356;
        chunk.append (&magic, 4);
        chunk.append (data, size);
    }

    return chunk;
}

} // namespace

CORIEL_FUZZ_TARGET_RIG (rig)

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    auto& r = rig();
    auto& processor = *r.processor;
    const auto chunk = chunkFrom (data, size);

    const auto& baseline = r.baselines[size > 1 ? (data[1] & 1) : 0];
    restoreState (processor, baseline);
    const auto before = saveState (processor);
    const bool circuitBefore = processor.useOriginalCircuit.load();

    restoreState (processor, chunk);

    // Whether the chunk is usable, judged independently: text that the
    // framework's XML reader can take (well-formed UTF-8, no processing
    // instruction past the declaration, no reference it would not expand to
    // one character), the framework's unwrapping nested no deeper than any
    // state is (16 levels), then the state's tag in any letter case.
    const auto* bytes = static_cast<const char*> (chunk.getData());
    const int chunkSize = (int) chunk.getSize();
    const int length = chunkSize > 8 ? (int) juce::ByteOrder::littleEndianInt (bytes + 4) : 0;
    const auto* text = chunkSize > 8 ? reinterpret_cast<const std::uint8_t*> (bytes) + 8 : nullptr;
    const int textLength = std::min (chunkSize - 8, length);
    const bool validText = textLength <= 0
                           || (wellFormedUtf8 (text, textLength) && ! hasLaterProcessingInstruction (text, textLength) && ! hasOtherReference (text, textLength));
    const auto reading = validText ? readWithRoom (chunk) : Reading {};
    const bool usable = reading.parsed && reading.rightTag && reading.depth <= 16;

    if (! usable)
    {
        if (saveState (processor) != before || processor.useOriginalCircuit.load() != circuitBefore)
            broken ("a rejected chunk changed the instance");

        return 0;
    }

    if (processor.useOriginalCircuit.load() != (reading.revision == 1))
        broken ("the circuit does not follow the chunk's revision");

    for (auto* p : processor.getParameters())
    {
        auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*p);
        const float value = processor.parameterTree.getRawParameterValue (ranged.getParameterID())->load();
        const auto range = ranged.getNormalisableRange();

        if (! (std::isfinite (value) && value >= range.start && value <= range.end))
        {
            std::fprintf (stderr, "%s = %g\n", ranged.getParameterID().toRawUTF8(), (double) value);
            broken ("a restored parameter is outside its range");
        }
    }

    // What the audio thread makes of the restored state.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 64; ++i)
            r.buffer.setSample (channel, i, std::sin (0.05f * (float) (i + 64 * channel)));

    processor.processBlock (r.buffer, r.midi);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 64; ++i)
            if (! std::isfinite (r.buffer.getSample (channel, i)))
                broken ("audio after a restore is not finite");

    return 0;
}
