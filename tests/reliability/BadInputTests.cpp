// What the plug-in does with each kind of bad input a host or user can hand
// it: refused, ignored, clamped or recovered. The "Bad input" notes of
// docs/development.md describe exactly what these tables pin.

#include "SignalSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <limits>

namespace coriel::test
{
namespace
{

juce::MemoryBlock chunkWithValue (const char* id, const juce::String& value)
{
    auto xml = juce::parseXML (juce::String (R"(<TOLV_CORIEL_STEREO circuitRevision="2"><PARAM id=")") + id
                               + R"(" value=")" + value + R"("/></TOLV_CORIEL_STEREO>)");
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary (*xml, chunk);
    return chunk;
}

TEST (BadInput, StateValuesAreClampedAndNotANumberKeepsTheParameter)
{
    struct Case { const char* id; const char* text; float expected; };
    constexpr float kept = -1.0f; // the value the parameter had before
    const Case cases[] = {
        { "gain", "7.5", 7.5f },
        { "gain", "12", 10.0f },             // above the range: clamped
        { "gain", "-3", 0.0f },
        { "gain", "inf", 10.0f },
        { "gain", "-inf", 0.0f },
        { "gain", "1e39", 10.0f },           // beyond float: infinite, clamped
        { "gain", "abc", 0.0f },             // no number reads as 0
        { "gain", "", 0.0f },
        { "gain", "nan", kept },
        { "gain", "-NaN", kept },
        { "range", "nan", kept },
        { "range", "5", 300.0f },
        { "range", "inf", 1400.0f },
        { "width", "nan", kept },
        { "width", "1000", 150.0f },
        { "mono", "nan", kept },
        { "mono", "7", 1.0f },
        { "headroom", "nan", kept },
        { "headroom", "-2", 0.0f },
    };

    for (const auto& c : cases)
    {
        auto processor = makeProcessor();
        auto& p = parameter (*processor, c.id);
        p.setValueNotifyingHost (0.6f); // away from both the default and the ends
        const float before = rawValue (*processor, c.id);

        restoreState (*processor, chunkWithValue (c.id, c.text));

        const float after = rawValue (*processor, c.id);
        EXPECT_FLOAT_EQ (after, juce::exactlyEqual (c.expected, kept) ? before : c.expected) << c.id << " = \"" << c.text << "\"";
        EXPECT_TRUE (std::isfinite (after)) << c.id << " = \"" << c.text << "\"";
    }
}

TEST (BadInput, NotANumberEntryCountsAsNoEntryWhereverItStands)
{
    // The framework applies every child carrying a parameter's ID, in order,
    // whatever its tag: a later "nan" entry must not undo an earlier value.
    auto xml = juce::parseXML (R"(<TOLV_CORIEL_STEREO circuitRevision="2"><PARAM id="gain" value="7.5"/>)"
                               R"(<OTHER id="gain" value="nan"/><PARAM id="width" value="NaN"/></TOLV_CORIEL_STEREO>)");
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary (*xml, chunk);

    auto processor = makeProcessor();
    setParameter (*processor, "width", 33.0f);
    restoreState (*processor, chunk);

    EXPECT_FLOAT_EQ (rawValue (*processor, "gain"), 7.5f);
    EXPECT_FLOAT_EQ (rawValue (*processor, "width"), 33.0f);
}

TEST (BadInput, ChunkTextThatIsNotUtf8IsIgnored)
{
    // Broken multi-byte sequences: a stray continuation byte, a sequence cut
    // short by the quote, lead bytes followed by lead bytes, a byte UTF-8 never
    // uses, an overlong form and an encoded surrogate.
    const char* tails[] = { "7.5\x80", "7.5\xe2\x82", "7.5\xc2\xc2\xc2\xc2", "7.5\xff", "7.5\xc0\xaf", "7.5\xed\xa0\x80" };

    for (const char* tail : tails)
    {
        const juce::String text = R"(<TOLV_CORIEL_STEREO circuitRevision="1"><PARAM id="gain" value=")";
        juce::MemoryBlock xmlText;
        xmlText.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
        xmlText.append (tail, std::strlen (tail));
        const char* end = R"("/></TOLV_CORIEL_STEREO>)";
        xmlText.append (end, std::strlen (end));

        juce::MemoryBlock chunk;
        const juce::uint32 header[] = { 0x21324356u, (juce::uint32) xmlText.getSize() };
        chunk.append (header, sizeof (header));
        chunk.append (xmlText.getData(), xmlText.getSize());
        chunk.append ("", 1);

        auto processor = makeProcessor();
        const auto before = saveState (*processor);
        restoreState (*processor, chunk);

        EXPECT_FALSE (processor->useOriginalCircuit.load()) << "the circuit must not change";
        EXPECT_EQ (saveState (*processor), before) << "nothing may change";
    }
}

TEST (BadInput, ChunkWithAProcessingInstructionInsideIsIgnored)
{
    // The framework's XML reader would loop for ever on the first two.
    const char* texts[] = {
        R"(<TOLV_CORIEL_STEREO circuitRevision="1"><?x?>text<PARAM id="gain" value="7.5"/></TOLV_CORIEL_STEREO>)",
        R"(<?xml version="1.0"?> <TOLV_CORIEL_STEREO circuitRevision="1"><PARAM id="gain" value="7.5"/><?pi ?> x</TOLV_CORIEL_STEREO>)",
        R"(<?xml version="1.0"?><?other?><TOLV_CORIEL_STEREO circuitRevision="1"><PARAM id="gain" value="7.5"/></TOLV_CORIEL_STEREO>)",
    };

    for (const char* text : texts)
    {
        juce::MemoryBlock chunk;
        const juce::uint32 header[] = { 0x21324356u, (juce::uint32) std::strlen (text) };
        chunk.append (header, sizeof (header));
        chunk.append (text, std::strlen (text) + 1);

        auto processor = makeProcessor();
        const auto before = saveState (*processor);
        restoreState (*processor, chunk);

        EXPECT_FALSE (processor->useOriginalCircuit.load()) << text;
        EXPECT_EQ (saveState (*processor), before) << text;
    }

    // The declaration the framework writes itself is of course accepted.
    auto processor = makeProcessor();
    restoreState (*processor, chunkWithValue ("gain", "7.5"));
    EXPECT_FLOAT_EQ (rawValue (*processor, "gain"), 7.5f);
}

/** A chunk around any text, as the framework wraps it. */
juce::MemoryBlock chunkAround (const std::string& text)
{
    juce::MemoryBlock chunk;
    const juce::uint32 header[] = { 0x21324356u, (juce::uint32) text.size() };
    chunk.append (header, sizeof (header));
    chunk.append (text.data(), text.size() + 1);
    return chunk;
}

std::string repeated (const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

/** The state's root around some inner text, which sets gain to 7.5 where the
    framework reads it as intended. */
std::string stateAround (const std::string& inner)
{
    return R"(<TOLV_CORIEL_STEREO circuitRevision="1">)" + inner + R"(<PARAM id="gain" value="7.5"/></TOLV_CORIEL_STEREO>)";
}

TEST (BadInput, ChunkTextNestedDeeperThanAnyStateIsIgnored)
{
    // The framework's XML reader recurses once per level: 30,000 levels
    // overflow any thread's stack. The other texts nest as deep where the
    // reader reads them, behind forms that a walk less faithful to it would
    // take for quoted text or a comment: a gap before the tag name, a value
    // whose entity runs past its quote, a comment inside a start tag, and a
    // document type whose entity expands into itself.
    const std::string texts[] = {
        stateAround (repeated ("<a>", 30000)),
        stateAround (repeated ("<a>", 17)),
        stateAround (repeated ("< a>", 30000)),
        stateAround ("<a x=\"&\" y='" + std::string (";\">") + repeated ("<a>", 30000) + "'>"),
        stateAround (repeated ("<a <!--/>-->>", 30000)),
        "<!DOCTYPE x [<!ENTITY e \"<a>&e;</a>\">]>" + stateAround ("&e;"),
        stateAround ("<a>&unknown;</a>"),
    };

    for (const auto& text : texts)
    {
        auto processor = makeProcessor();
        const auto before = saveState (*processor);
        restoreState (*processor, chunkAround (text));

        EXPECT_FALSE (processor->useOriginalCircuit.load()) << text.substr (0, 80);
        EXPECT_EQ (saveState (*processor), before) << text.substr (0, 80);
    }

    // What the reader takes from texts nested no deeper than that, with the
    // comments, references and spacing it reads, still restores.
    const std::string accepted[] = {
        stateAround (repeated ("<a>", 14) + repeated ("</a>", 14)),
        stateAround ("<!-- a comment --><a note=\"&lt;&amp;&#65;&#x42;&QUOT;\" other='>'/> text &gt; <![CDATA[<a><a>]]>"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + stateAround ("\n  "),
    };

    for (const auto& text : accepted)
    {
        auto processor = makeProcessor();
        restoreState (*processor, chunkAround (text));

        EXPECT_TRUE (processor->useOriginalCircuit.load()) << text.substr (0, 80);
        EXPECT_FLOAT_EQ (rawValue (*processor, "gain"), 7.5f) << text.substr (0, 80);
    }
}

TEST (BadInput, ParameterTextsGiveValuesInsideTheRange)
{
    struct Case { const char* id; const char* text; float expected; };
    const Case cases[] = {
        { "gain", "5", 5.0f },
        { "gain", "nan", 0.0f },             // not a number reads as no number: 0
        { "gain", "inf", 10.0f },
        { "gain", "-inf", 0.0f },
        { "gain", "1e999", 10.0f },
        { "gain", "-7", 0.0f },
        { "gain", "junk", 0.0f },
        { "separation", "150", 10.0f },
        { "separation", "NaN %", 0.0f },
        { "separation", "-inf", 0.0f },
        { "low", "nan", 0.0f },
        { "low", "inf", 10.0f },
        { "low", "-inf", 0.0f },
        { "high", "nan Hz", 0.0f },
        { "high", "1e999", 10.0f },
        { "width", "nan", 0.0f },
        { "width", "inf", 150.0f },
        { "width", "200", 150.0f },
        { "range", "nan", 300.0f },
        { "range", "-inf", 300.0f },
        { "range", "99999", 1400.0f },
        { "mono", "nan", 0.0f },
        { "headroom", "on", 1.0f },
    };

    auto processor = makeProcessor();

    for (const auto& c : cases)
    {
        auto& p = parameter (*processor, c.id);
        const float normalised = p.getValueForText (c.text);
        ASSERT_TRUE (normalised >= 0.0f && normalised <= 1.0f) << c.id << " \"" << c.text << "\" gives " << normalised;
        EXPECT_NEAR (p.convertFrom0to1 (normalised), c.expected, 1.0e-4f) << c.id << " \"" << c.text << "\"";
    }
}

TEST (BadInput, AutomationOutsideTheNormalisedRangeIsClamped)
{
    struct Case { const char* id; float normalised; float expected; };
    const Case cases[] = {
        { "gain", 2.0f, 10.0f },
        { "gain", -1.0f, 0.0f },
        { "range", 1.0e9f, 1400.0f },
        { "width", -std::numeric_limits<float>::infinity(), 0.0f },
        { "separation", std::numeric_limits<float>::infinity(), 10.0f },
    };

    for (const auto& c : cases)
    {
        auto processor = makeProcessor();
        parameter (*processor, c.id).setValueNotifyingHost (c.normalised);
        EXPECT_FLOAT_EQ (rawValue (*processor, c.id), c.expected) << c.id << " at " << c.normalised;
    }
}

TEST (BadInput, NotANumberAutomationKeepsTheLastFiniteValue)
{
    // Every parameter on a circuit it acts on, with two normalised settings
    // away from its default.
    struct Case { const char* id; bool originalCircuit; float before, after; };
    const Case cases[] = {
        { "gain", false, 0.8f, 0.3f },  { "separation", false, 0.8f, 0.3f }, { "low", false, 0.8f, 0.3f },
        { "high", false, 0.8f, 0.3f },  { "mono", false, 1.0f, 0.0f },       { "headroom", false, 0.0f, 1.0f },
        { "width", true, 0.8f, 0.3f },  { "range", true, 0.8f, 0.3f },       { "mono", true, 1.0f, 0.0f },
    };

    // NaN arrives mid-ramp, comes again, and is followed by a finite value:
    // the output is that of a host that never sent the NaN, bit for bit.
    constexpr int block = 256;
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto input = noise (24 * block, 2.0f, 17); // loud enough for every saturation stage

    for (const auto& c : cases)
    {
        Signal outputs[2];

        for (const bool sendsNaN : { true, false })
        {
            auto processor = preparedProcessor (48000.0, block, {}, c.originalCircuit);
            auto& p = parameter (*processor, c.id);

            outputs[sendsNaN ? 0 : 1] = process (*processor, input, { { block }, {}, [&] (int start)
            {
                if (start == 0)
                    p.setValueNotifyingHost (c.before);
                else if (start == 12 * block)
                    p.setValueNotifyingHost (c.after);
                else if (sendsNaN && (start == block || start == 5 * block))
                {
                    p.setValueNotifyingHost (nan);
                    // The framework stores the NaN as the raw value the signal path reads.
                    ASSERT_TRUE (std::isnan (rawValue (*processor, c.id))) << c.id;
                }
            } });
        }

        const auto where = juce::String (c.id) + (c.originalCircuit ? ", original circuit" : ", 245F circuit");

        // The first sample that is not finite or differs, if any.
        int firstBad = -1;
        for (int i = 0; i < input.size() && firstBad < 0; ++i)
        {
            const auto n = (size_t) i;
            if (! (std::isfinite (outputs[0].left[n]) && std::isfinite (outputs[0].right[n]))
                || ! juce::exactlyEqual (outputs[0].left[n], outputs[1].left[n])
                || ! juce::exactlyEqual (outputs[0].right[n], outputs[1].right[n]))
                firstBad = i;
        }

        EXPECT_EQ (firstBad, -1) << where << ": sample " << firstBad << " is not finite or differs";
    }
}

TEST (BadInput, HugeInputStaysFiniteAndDenormalsPassBypassExactly)
{
    // +/-1e30 is processed as it is (no clamping) and comes out finite;
    // denormal input is flushed inside processing but bypass returns it bit for bit.
    for (bool original : { false, true })
    {
        auto processor = preparedProcessor (48000.0, 512, { { "gain", 10.0f }, { "separation", 10.0f }, { "width", 150.0f } }, original);
        const int e = processor->getLatencySamples();

        Signal huge (8192);
        for (int i = 0; i < huge.size(); ++i)
        {
            huge.left[(size_t) i] = (i * 7919) % 3 == 0 ? -1.0e30f : 1.0e30f;
            huge.right[(size_t) i] = (i * 104729) % 5 < 2 ? 1.0e30f : -1.0e30f;
        }

        const auto out = process (*processor, huge);
        for (int i = 0; i < out.size(); ++i)
            ASSERT_TRUE (std::isfinite (out.left[(size_t) i]) && std::isfinite (out.right[(size_t) i])) << (original ? "original " : "245F ") << i;
        EXPECT_GT (maxAbs (out.left, e), 1.0e27f) << "processed, not clamped";

        Signal tiny (2048);
        for (int i = 0; i < tiny.size(); ++i)
            tiny.left[(size_t) i] = tiny.right[(size_t) i] = std::numeric_limits<float>::denorm_min() * (float) (i + 1);

        const auto bypassed = process (*processor, tiny, { { 256 }, [] (int) { return true; } });
        for (int i = 2 * e; i < tiny.size(); ++i)
            ASSERT_EQ (bypassed.left[(size_t) i], tiny.left[(size_t) (i - e)]) << i;
    }
}

} // namespace
} // namespace coriel::test
