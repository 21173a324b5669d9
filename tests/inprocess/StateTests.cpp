// The saved chunk: its byte layout, round trips, the circuit revision, and
// restores that must change nothing.

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace coriel::test
{
namespace
{

// Pins the saved state as a host sees it: a binary header, XML text and a closing zero byte. Each
// test builds its own processor, saves or restores a chunk, then reads back the parameters and the
// circuit flag. Chunks come either from the framework's own writer, when the text is well formed,
// or byte by byte, when it must be broken. Comparing a save made before with one made after shows
// that a refused chunk left no trace.
juce::MemoryBlock chunkFromXml (const juce::String& xmlText)
{
    juce::MemoryBlock chunk;
    auto xml = juce::parseXML (xmlText);
    jassert (xml != nullptr);
    juce::AudioProcessor::copyXmlToBinary (*xml, chunk);
    return chunk;
}

// Skips the 8 header bytes and leaves out the closing zero as well, so a chunk of 209 bytes gives
// the 200 bytes of text from offset 8.
juce::String savedXml (juce::AudioProcessor& processor)
{
    const auto chunk = saveState (processor);
    return juce::String::fromUTF8 (static_cast<const char*> (chunk.getData()) + 8, (int) chunk.getSize() - 9);
}

TEST (State, ChunkLayout)
{
    auto processor = makeProcessor();
    const auto chunk = saveState (*processor);
    const auto* bytes = static_cast<const juce::uint8*> (chunk.getData());
    const auto size = chunk.getSize();
    // Stops the test here because size is unsigned: below 9, size - 9 would wrap to a huge number
    // and the reads that follow would leave the block.
    ASSERT_GT (size, 9u);

    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    // The stored length counts the text alone, without the 8 header bytes or the closing zero.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) (size - 9));
    EXPECT_EQ (bytes[size - 1], 0);

    const auto text = savedXml (*processor);
    EXPECT_TRUE (text.startsWith ("<?xml")) << text;
    EXPECT_FALSE (text.containsChar ('\n')) << "written on a single line";

    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("TOLV_CORIEL_STEREO"));
    EXPECT_EQ (xml->getStringAttribute ("circuitRevision"), "2") << "a new instance runs the 245F circuit";
    EXPECT_EQ (xml->getNumChildElements(), 8);

    for (auto* param : xml->getChildIterator())
    {
        EXPECT_TRUE (param->hasTagName ("PARAM"));
        EXPECT_TRUE (param->hasAttribute ("id"));
        EXPECT_TRUE (param->hasAttribute ("value"));
    }
}

TEST (State, RoundTripIntoAFreshInstance)
{
    auto source = makeProcessor();
    const std::pair<const char*, float> settings[] = {
        { "width", 42.5f }, { "range", 1111.0f }, { "gain", 6.25f }, { "separation", 2.0f },
        { "low", 9.0f }, { "high", 0.5f }, { "mono", 1.0f }, { "headroom", 0.0f },
    };

    for (auto [id, value] : settings)
        setParameter (*source, id, value);

    // A new instance starts with the flag false, so the pass with true is the one that shows the
    // flag travels in the chunk.
    for (bool original : { false, true })
    {
        source->useOriginalCircuit = original;
        auto restored = reopened (*source, makeProcessor());

        EXPECT_EQ (restored->useOriginalCircuit.load(), original);
        EXPECT_EQ (savedCircuitRevision (*restored), original ? 1 : 2);

        for (auto [id, value] : settings)
            EXPECT_NEAR (rawValue (*restored, id), value, 1.0e-3f) << id;
    }
}

// A missing attribute selects the original circuit, as does any text in the table that reads as 1,
// trailing space included. Everything else there, such as 0, 3 or a word, selects the 245F
// circuit.
TEST (State, CircuitRevisionSelectsTheCircuit)
{
    struct Case { const char* attribute; bool original; };
    const Case cases[] = {
        { R"(circuitRevision="1")", true },
        { R"(circuitRevision="2")", false },
        { "", true },                           // saved before the 245F circuit existed
        { R"(circuitRevision="0")", false },
        { R"(circuitRevision="3")", false },
        { R"(circuitRevision="one")", false },
        { R"(circuitRevision="1 ")", true },
    };

    for (const auto& c : cases)
    {
        // Starting from both circuits shows that the chunk decides the outcome: a restore that
        // left the flag alone would fail in one of the two passes.
        for (bool startOriginal : { false, true })
        {
            auto processor = makeProcessor();
            processor->useOriginalCircuit = startOriginal;
            restoreState (*processor, chunkFromXml (juce::String ("<TOLV_CORIEL_STEREO ") + c.attribute
                                                    + R"(><PARAM id="gain" value="7.5"/></TOLV_CORIEL_STEREO>)"));

            EXPECT_EQ (processor->useOriginalCircuit.load(), c.original) << c.attribute;
            EXPECT_EQ (savedCircuitRevision (*processor), c.original ? 1 : 2) << c.attribute;
            EXPECT_EQ (rawValue (*processor, "gain"), 7.5f) << c.attribute;
        }
    }
}

TEST (State, TagIsMatchedWithoutRegardToCase)
{
    auto processor = makeProcessor();
    // Revision 1 differs from what a new instance runs, so a chunk refused for its lower-case tag
    // would leave the flag false and fail.
    restoreState (*processor, chunkFromXml (R"(<tolv_coriel_stereo circuitRevision="1"><PARAM id="width" value="12"/></tolv_coriel_stereo>)"));
    EXPECT_TRUE (processor->useOriginalCircuit.load());
    EXPECT_EQ (rawValue (*processor, "width"), 12.0f);
}

TEST (State, UnusableChunksChangeNothing)
{
    auto processor = makeProcessor();
    setParameter (*processor, "width", 33.0f);
    setParameter (*processor, "separation", 1.5f);
    // The flag and the width are set to differ from the valid chunk below, which holds revision 2
    // and width 99, so even a partial restore shows.
    processor->useOriginalCircuit = true;
    const auto before = saveState (*processor);

    const auto valid = chunkFromXml (R"(<TOLV_CORIEL_STEREO circuitRevision="2"><PARAM id="width" value="99"/></TOLV_CORIEL_STEREO>)");
    // Edits a fresh copy each time, so one case's damage never reaches the next.
    auto withBytes = [&] (auto&& edit)
    {
        juce::MemoryBlock chunk (valid);
        edit (static_cast<juce::uint8*> (chunk.getData()), chunk);
        return chunk;
    };
    // Overwrites the length field at offset 4. 0x80000000 has only the top bit set, which is
    // negative when read as a signed 32-bit integer.
    auto setLength = [] (juce::uint8* bytes, juce::uint32 length)
    {
        const auto littleEndian = juce::ByteOrder::swapIfBigEndian (length);
        std::memcpy (bytes + 4, &littleEndian, 4);
    };
    // Builds the chunk by hand because chunkFromXml needs text that parses. The number goes out
    // lowest byte first as 56 43 32 21, so "width = 99", 10 bytes long, makes a chunk of 19.
    auto rawChunk = [] (const juce::String& text)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) text.getNumBytesAsUTF8());
        out << text;
        out.writeByte (0);
        return out.getMemoryBlock();
    };

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "empty", juce::MemoryBlock() },
        { "eight bytes", juce::MemoryBlock (valid.getData(), 8) },
        { "wrong magic", withBytes ([] (juce::uint8* b, auto&) { b[0] ^= 0xff; }) },
        { "zero length", withBytes ([&] (juce::uint8* b, auto&) { setLength (b, 0); }) },
        { "negative length", withBytes ([&] (juce::uint8* b, auto&) { setLength (b, 0x80000000u); }) },
        { "unterminated attribute", rawChunk (R"(<TOLV_CORIEL_STEREO circuitRevision="2><PARAM id="width" value="99"/>)") },
        { "not xml", rawChunk ("width = 99") },
        { "other tag", chunkFromXml (R"(<OTHER_PLUGIN circuitRevision="2"><PARAM id="width" value="99"/></OTHER_PLUGIN>)") },
        { "random bytes", juce::MemoryBlock ("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 12) },
    };

    for (const auto& [name, chunk] : cases)
    {
        if (chunk.getSize() > 8)
        {
            // Confirms that each broken chunk really fails in the framework's reader. "other tag"
            // must parse, so that its refusal can only come from the processor.
            EXPECT_EQ (juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize()) == nullptr,
                       juce::String (name) != "other tag") << name << ": the fixture itself";
        }

        // The same processor takes every case in turn, and each result is compared with the state
        // from before the first.
        restoreState (*processor, chunk);
        EXPECT_TRUE (processor->useOriginalCircuit.load()) << name;
        EXPECT_EQ (rawValue (*processor, "width"), 33.0f) << name;
        EXPECT_EQ (saveState (*processor), before) << name;
    }
}

TEST (State, MissingEntryKeepsTheValueAndEntryWithoutValueGoesToDefault)
{
    auto processor = makeProcessor();
    setParameter (*processor, "width", 20.0f);
    setParameter (*processor, "gain", 9.0f);

    // Width has no entry, gain has one without a value, and "nothing" matches no parameter;
    // separation must still be restored beside them.
    restoreState (*processor, chunkFromXml (R"(<TOLV_CORIEL_STEREO circuitRevision="2">)"
                                            R"(<PARAM id="gain"/><PARAM id="separation" value="4"/><PARAM id="nothing" value="4"/>)"
                                            R"(</TOLV_CORIEL_STEREO>)"));

    EXPECT_NEAR (rawValue (*processor, "width"), 20.0f, 1.0e-4f) << "no entry: unchanged";
    EXPECT_EQ (rawValue (*processor, "gain"), 3.582502841949463f) << "entry without value: default";
    EXPECT_EQ (rawValue (*processor, "separation"), 4.0f);
}

} // namespace
} // namespace coriel::test
