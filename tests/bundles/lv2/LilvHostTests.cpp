// The LV2 module as Linux hosts meet it: loaded, started, run, saved and
// restored through lilv, the library those hosts are built on, against the
// processor the VST3 ships, made in-process. Every way a host states its
// largest block starts the plug-in, and blocks longer than that maximum
// sound as shorter ones do; the samples are the processor's, bit for bit,
// for settings made through the control ports on either circuit and through
// the host's bypass, with out-of-range values held to each control's range
// and NaN left out; a state saved through lilv sounds the same in a fresh
// instance; and a damaged or foreign state is refused with an error and
// leaves the instance as it was.

#include "LilvHost.h"

#include "TestSupport.h"
#include "shell/ParameterTable.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/ui/ui.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace coriel::test
{
namespace
{

constexpr double sampleRate = 48000.0;
constexpr const char* stateKey = CORIEL_LV2_URI ":StateString";
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

using Values = std::array<float, numParameters>; // width, range, gain, separation, low, high, mono, headroom

Values defaultValues()
{
    Values values {};

    for (size_t i = 0; i < numParameters; ++i)
        values[i] = parameterTable[i].defaultValue;

    return values;
}

std::string stateTextOf (const juce::MemoryBlock& chunk) { return chunk.toBase64Encoding().toStdString(); }

std::string propertyLine (const std::string& text) { return std::string ("<") + stateKey + "> " + turtleString (text); }

/** The plug-in's own state for a circuit, every control at its default,
    handed over by lilv as a session holds it. */
std::optional<LV2_State_Status> restoreCircuit (Lv2Instance& plugin, bool originalCircuit)
{
    const auto state = stateFromTurtle (stateTurtle (propertyLine (stateTextOf (stateChunk (originalCircuit, defaultValues())))));
    return state != nullptr ? plugin.restore (*state) : std::nullopt;
}

/** An instance started the way a host opens a session: the circuit's state
    restored, then the control ports set (a NaN port is written as it is). */
void begin (Lv2Instance& plugin, bool originalCircuit, const Values& ports)
{
    ASSERT_TRUE (plugin.started());
    ASSERT_EQ (restoreCircuit (plugin, originalCircuit), LV2_STATE_SUCCESS);

    for (size_t i = 0; i < numParameters; ++i)
        plugin.control (parameterTable[i].id) = ports[i];

    plugin.activate();
}

/** The processor the VST3 ships, on a circuit chosen through its state. */
std::unique_ptr<Processor> oracleOn (bool originalCircuit)
{
    auto processor = makeProcessor();

    if (processor != nullptr)
        restoreState (*processor, stateChunk (originalCircuit, defaultValues()));

    return processor;
}

/** A plain value handed to a parameter as the LV2 layer hands a port's. */
void setPlain (juce::AudioProcessor& processor, size_t index, float plain)
{
    auto& parameter = dynamic_cast<juce::RangedAudioParameter&> (*processor.getParameters()[(int) index]);
    const auto normalised = parameter.convertTo0to1 (plain);

    if (juce::exactlyEqual (parameter.getValue(), normalised))
        return;

    parameter.setValue (normalised);
    parameter.sendValueChangedMessageToListeners (normalised);
}

//==============================================================================
/** Noise, louder than full scale now and then, in both channels. */
juce::AudioBuffer<float> noise (int length)
{
    std::mt19937 random (11);
    std::uniform_real_distribution<float> uniform (-1.5f, 1.5f);
    juce::AudioBuffer<float> input (2, length);

    for (int channel = 0; channel < 2; ++channel)
        for (int n = 0; n < length; ++n)
            input.setSample (channel, n, uniform (random));

    return input;
}

juce::AudioBuffer<float> silence (int length)
{
    juce::AudioBuffer<float> buffer (2, length);
    buffer.clear();
    return buffer;
}

/** Calls `block (start, count, bypassed)` over `length` samples in blocks of
    the given lengths, taken in turn, with the host's bypass engaged over
    the middle third when asked. */
template <typename Block>
void inBlocks (int length, const std::vector<int>& lengths, bool bypassMiddle, Block&& block)
{
    size_t next = 0;

    for (int start = 0; start < length;)
    {
        const auto count = std::min (lengths[next++ % lengths.size()], length - start);
        block (start, count, bypassMiddle && start >= length / 3 && start < 2 * length / 3);
        start += count;
    }
}

/** What the host does before a block starts at `start`, besides the bypass. */
using BeforeBlock = std::function<void (int start)>;

juce::AudioBuffer<float> render (Lv2Instance& plugin, const juce::AudioBuffer<float>& input, const std::vector<int>& blocks,
                                 bool bypassMiddle = false, const BeforeBlock& beforeBlock = {})
{
    juce::AudioBuffer<float> output (2, input.getNumSamples());
    inBlocks (input.getNumSamples(), blocks, bypassMiddle, [&] (int start, int count, bool bypassed) {
        if (beforeBlock)
            beforeBlock (start);

        plugin.control ("enabled") = bypassed ? 0.0f : 1.0f;
        plugin.run (input.getReadPointer (0, start), input.getReadPointer (1, start), output.getWritePointer (0, start),
                    output.getWritePointer (1, start), (uint32_t) count);
    });
    return output;
}

juce::AudioBuffer<float> render (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input, const std::vector<int>& blocks,
                                 bool bypassMiddle, const BeforeBlock& beforeBlock)
{
    auto audio = input;
    juce::MidiBuffer midi;
    inBlocks (input.getNumSamples(), blocks, bypassMiddle, [&] (int start, int count, bool bypassed) {
        beforeBlock (start);
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, count);

        if (bypassed)
            processor.processBlockBypassed (block, midi);
        else
            processor.processBlock (block, midi);
    });
    return audio;
}

/** The first sample at which two renders differ in any bit, or -1. */
int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int n = 0; n < a.getNumSamples(); ++n)
        for (int channel = 0; channel < 2; ++channel)
            if (std::memcmp (a.getReadPointer (channel, n), b.getReadPointer (channel, n), sizeof (float)) != 0)
                return n;

    return -1;
}

std::string describe (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int n)
{
    if (n < 0)
        return "the same";

    return (testing::Message() << "sample " << n << ": " << a.getSample (0, n) << " | " << a.getSample (1, n) << " against "
                               << b.getSample (0, n) << " | " << b.getSample (1, n))
        .GetString();
}

/** The text of the plug-in's one saved property, without its closing zero. */
std::string savedText (Lv2Instance& plugin)
{
    const auto saved = plugin.saved();
    return saved && saved->size() == 1 ? std::string (saved->front().bytes.c_str()) : std::string();
}

/** A saved text as the XML inside it, for a failure's message. */
std::string xmlOf (const std::string& text)
{
    juce::MemoryBlock chunk;

    if (! chunk.fromBase64Encoding (text))
        return "no chunk: " + text;

    const auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    return xml != nullptr ? xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).toStdString() : "no XML: " + text;
}

//==============================================================================
// Settings made through the control ports, and what the processor hears of
// each: a port's value held to the control's range (a switch is on above
// one half), a NaN port left out (nan in `heard`: the control stays where
// the state left it).
struct Setting
{
    const char* name;
    bool originalCircuit;
    Values ports;
    Values heard;
};

std::ostream& operator<< (std::ostream& out, const Setting& s) { return out << s.name; }

const Setting settings[] = {
    { "Circuit245F", false, { 100.0f, 630.0f, 6.5f, 6.0f, 2.0f, 9.0f, 0.0f, 1.0f }, { 100.0f, 630.0f, 6.5f, 6.0f, 2.0f, 9.0f, 0.0f, 1.0f } },
    { "Circuit245FHeadroomOffExtremes", false, { 100.0f, 630.0f, 10.0f, 10.0f, 0.0f, 10.0f, 0.0f, 0.0f }, { 100.0f, 630.0f, 10.0f, 10.0f, 0.0f, 10.0f, 0.0f, 0.0f } },
    { "Circuit245FMono", false, { 100.0f, 630.0f, 4.0f, 8.0f, 3.0f, 7.5f, 1.0f, 1.0f }, { 100.0f, 630.0f, 4.0f, 8.0f, 3.0f, 7.5f, 1.0f, 1.0f } },
    { "Circuit245FOutOfRange", false, { -20.0f, 1.0e6f, 20.0f, -1.0f, 11.0f, infinity, 7.0f, -3.0f }, { 0.0f, 1400.0f, 10.0f, 0.0f, 10.0f, 10.0f, 1.0f, 0.0f } },
    { "Circuit245FNaN", false, { 100.0f, 630.0f, nan, 9.0f, nan, 2.0f, nan, 0.0f }, { 100.0f, 630.0f, nan, 9.0f, nan, 2.0f, nan, 0.0f } },
    { "OriginalCircuit", true, { 125.0f, 900.0f, 3.5f, 8.0f, 3.0f, 7.5f, 0.0f, 1.0f }, { 125.0f, 900.0f, 3.5f, 8.0f, 3.0f, 7.5f, 0.0f, 1.0f } },
    { "OriginalCircuitExtremes", true, { 150.0f, 1400.0f, 10.0f, 8.0f, 3.0f, 7.5f, 0.0f, 1.0f }, { 150.0f, 1400.0f, 10.0f, 8.0f, 3.0f, 7.5f, 0.0f, 1.0f } },
    { "OriginalCircuitOutOfRange", true, { 1.0e6f, -50.0f, 3.5f, 8.0f, 3.0f, 7.5f, 0.3f, 2.0f }, { 150.0f, 300.0f, 3.5f, 8.0f, 3.0f, 7.5f, 0.0f, 1.0f } },
    { "OriginalCircuitNaN", true, { nan, 1000.0f, 3.5f, 8.0f, 3.0f, 7.5f, nan, 1.0f }, { nan, 1000.0f, 3.5f, 8.0f, 3.0f, 7.5f, nan, 1.0f } },
};

const Setting& settingNamed (const char* name)
{
    for (const auto& s : settings)
        if (std::strcmp (s.name, name) == 0)
            return s;

    throw std::invalid_argument (name);
}

class LilvHostAgainstProcessor : public testing::TestWithParam<Setting>
{
};

// Blocks of every length up to the maximum, in an order that puts the
// bypass's edges at odd places. The ports are set before the host starts
// the plug-in, and three quarters in the host moves every control back to
// its default: the glide back is the processor's too.
TEST_P (LilvHostAgainstProcessor, SameSamplesLatencyAndStateThroughTheControlPortsAndBypass)
{
    const auto& s = GetParam();
    const std::vector<int> blocks { 1, 7, 64, 512, 300, 129 };
    constexpr int maxBlock = 512, length = 12000, movedAt = 3 * length / 4;
    const auto input = noise (length);
    const auto defaults = defaultValues();

    for (const auto bypassMiddle : { false, true })
    {
        SCOPED_TRACE (bypassMiddle ? "bypassed over the middle third" : "not bypassed");
        Lv2Instance plugin (sampleRate, MaxBlockForm::int32, maxBlock);
        ASSERT_NO_FATAL_FAILURE (begin (plugin, s.originalCircuit, s.ports));
        auto oracle = oracleOn (s.originalCircuit);
        ASSERT_NE (oracle, nullptr);

        // The layer hands the ports' values to the parameters as the host
        // starts it, before it prepares the processor, so that they are in
        // force from the first sample; later moves, at the start of a run.
        for (size_t i = 0; i < numParameters; ++i)
            if (! std::isnan (s.heard[i]))
                setPlain (*oracle, i, s.heard[i]);

        oracle->setRateAndBufferSizeDetails (sampleRate, maxBlock);
        oracle->prepareToPlay (sampleRate, maxBlock);

        std::string lv2SavesBeforeTheMove, processorSavesBeforeTheMove;
        const auto fromLv2 = render (plugin, input, blocks, bypassMiddle, [&, moved = false] (int start) mutable {
            if (moved || start < movedAt)
                return;

            lv2SavesBeforeTheMove = savedText (plugin);
            for (size_t i = 0; i < numParameters; ++i)
                plugin.control (parameterTable[i].id) = defaults[i];
            moved = true;
        });
        const auto fromOracle = render (*oracle, input, blocks, bypassMiddle, [&, moved = false] (int start) mutable {
            if (moved || start < movedAt)
                return;

            processorSavesBeforeTheMove = stateTextOf (saveState (*oracle));
            for (size_t i = 0; i < numParameters; ++i)
                setPlain (*oracle, i, defaults[i]);
            moved = true;
        });

        const auto latency = oracle->getLatencySamples();
        EXPECT_GT (latency, 0);
        EXPECT_EQ (plugin.latency(), (float) latency);

        const auto differs = firstDifference (fromLv2, fromOracle);
        EXPECT_EQ (differs, -1) << "LV2 against the processor, " << describe (fromLv2, fromOracle, differs);

        // Under the host's bypass, the input as it came, only later by the latency.
        int notDelayedInput = -1;

        if (bypassMiddle)
            inBlocks (length, blocks, true, [&] (int start, int count, bool bypassed) {
                for (int n = start; bypassed && notDelayedInput < 0 && n < start + count; ++n)
                    for (int channel = 0; channel < 2; ++channel)
                        if (std::memcmp (fromLv2.getReadPointer (channel, n), input.getReadPointer (channel, n - latency), sizeof (float)) != 0)
                            notDelayedInput = n;
            });

        EXPECT_EQ (notDelayedInput, -1) << "bypassed, but not the input " << latency << " samples later";

        // What a host saves of it: the settings the processor heard, as the processor saves them.
        EXPECT_TRUE (lv2SavesBeforeTheMove == processorSavesBeforeTheMove)
            << "LV2 saves " << xmlOf (lv2SavesBeforeTheMove) << "\nthe processor " << xmlOf (processorSavesBeforeTheMove);
        const auto lv2Saves = savedText (plugin), processorSaves = stateTextOf (saveState (*oracle));
        EXPECT_TRUE (lv2Saves == processorSaves) << "after the move, LV2 saves " << xmlOf (lv2Saves) << "\nthe processor " << xmlOf (processorSaves);
    }
}

INSTANTIATE_TEST_SUITE_P (Settings, LilvHostAgainstProcessor, testing::ValuesIn (settings),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
// Hosts state their largest block in any numeric atom (an eight-byte Int
// among them), or not at all; some then send longer blocks anyway. Each way,
// the plug-in starts and renders what a host sending short blocks hears.
struct MaxBlockCase
{
    const char* name;
    MaxBlockForm form;
    int hostBlock;
};

std::ostream& operator<< (std::ostream& out, const MaxBlockCase& c) { return out << c.name; }

constexpr int announcedMaximum = 64;

const MaxBlockCase maxBlockCases[] = {
    { "Int", MaxBlockForm::int32, 1000 },
    { "IntOfEightBytes", MaxBlockForm::int64AsInt, 1000 },
    { "Long", MaxBlockForm::long64, 1000 },
    { "Float", MaxBlockForm::float32, 1000 },
    { "Double", MaxBlockForm::double64, 1000 },
    // No word from the host: blocks longer than any the layer prepares for.
    { "NoOptions", MaxBlockForm::noOptions, 20000 },
};

class LilvHostMaxBlock : public testing::TestWithParam<MaxBlockCase>
{
};

TEST_P (LilvHostMaxBlock, StartsAndRendersLongerBlocksAsShortOnes)
{
    const auto& c = GetParam();
    const auto input = noise (40000);

    for (const auto* name : { "Circuit245F", "OriginalCircuit" })
    {
        SCOPED_TRACE (name);
        const auto& s = settingNamed (name);

        Lv2Instance reference (sampleRate, MaxBlockForm::int32, announcedMaximum);
        ASSERT_NO_FATAL_FAILURE (begin (reference, s.originalCircuit, s.ports));
        const auto expected = render (reference, input, { announcedMaximum });

        Lv2Instance plugin (sampleRate, c.form, announcedMaximum);
        ASSERT_NO_FATAL_FAILURE (begin (plugin, s.originalCircuit, s.ports));
        const auto rendered = render (plugin, input, { c.hostBlock });

        const auto differs = firstDifference (rendered, expected);
        EXPECT_EQ (differs, -1) << "blocks of " << c.hostBlock << " against blocks of " << announcedMaximum << ", "
                                << describe (rendered, expected, differs);
    }
}

INSTANTIATE_TEST_SUITE_P (Forms, LilvHostMaxBlock, testing::ValuesIn (maxBlockCases),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
// A session saved and opened again, as lilv hosts do it: the state made
// from the instance (its port values and its own property), written as
// Turtle, read back and restored into a fresh instance, sounds as the
// instance it was saved from, on either circuit.
TEST (LilvHostState, SavedThroughLilvSoundsTheSameInAFreshInstance)
{
    const std::vector<int> blocks { 256 };
    const auto quiet = silence (12000);
    const auto input = noise (12000);

    for (const auto* name : { "Circuit245FOutOfRange", "OriginalCircuit" })
    {
        SCOPED_TRACE (name);
        const auto& s = settingNamed (name);

        Lv2Instance saved (sampleRate, MaxBlockForm::int32, 256);
        ASSERT_NO_FATAL_FAILURE (begin (saved, s.originalCircuit, s.ports));
        // Long enough for every control to have glided to where the ports set it.
        render (saved, quiet, blocks);

        const auto state = saved.lilvState();
        ASSERT_NE (state, nullptr);
        EXPECT_EQ (numProperties (*state), 1u);
        const auto reopened = stateFromTurtle (turtleOf (*state));
        ASSERT_NE (reopened, nullptr);

        Lv2Instance opened (sampleRate, MaxBlockForm::int32, 256);
        ASSERT_TRUE (opened.started());
        ASSERT_EQ (opened.restore (*reopened), LV2_STATE_SUCCESS);
        opened.activate();
        render (opened, quiet, blocks);

        const auto openedSaves = savedText (opened), savedSaves = savedText (saved);
        EXPECT_TRUE (openedSaves == savedSaves) << "opened saves " << xmlOf (openedSaves) << "\nsaved " << xmlOf (savedSaves);
        const auto fromSaved = render (saved, input, blocks);
        const auto fromOpened = render (opened, input, blocks);
        const auto differs = firstDifference (fromOpened, fromSaved);
        EXPECT_EQ (differs, -1) << "opened against saved, " << describe (fromOpened, fromSaved, differs);
    }
}

// LV2 lets a host save while its audio thread runs the plug-in. The audio
// thread moves every control between two settings block by block while
// another thread saves over and over: each save is a state a fresh instance
// takes, and the save after the last block holds the last settings, as the
// processor given them saves them.
TEST (LilvHostState, SavedWhileTheAudioThreadRunsAndMovesTheControls)
{
    const auto& a = settingNamed ("Circuit245F").ports;
    const auto& b = settingNamed ("Circuit245FMono").ports;
    Lv2Instance plugin (sampleRate, MaxBlockForm::int32, 64);
    ASSERT_TRUE (plugin.started());
    plugin.activate();

    // The ports by symbol, looked up before the threads start: the test
    // host's look-ups go through lilv's world, which is not for threads.
    std::array<float*, numParameters> ports {};
    for (size_t i = 0; i < numParameters; ++i)
        ports[i] = &plugin.control (parameterTable[i].id);
    const auto input = noise (64);
    juce::AudioBuffer<float> output (2, 64);
    plugin.run (input.getReadPointer (0), input.getReadPointer (1), output.getWritePointer (0), output.getWritePointer (1), 64);

    std::atomic<bool> running { true };
    std::thread audio ([&] {
        for (int block = 0; block < 3000; ++block)
        {
            for (size_t i = 0; i < numParameters; ++i)
                *ports[i] = (block % 2 == 0 ? a : b)[i];
            plugin.run (input.getReadPointer (0), input.getReadPointer (1), output.getWritePointer (0), output.getWritePointer (1), 64);
        }
        running = false;
    });

    std::vector<std::vector<StoredProperty>> saves;
    while (running)
        if (auto saved = plugin.saved())
            saves.push_back (std::move (*saved));
    audio.join();

    EXPECT_GT (saves.size(), 10u);
    for (const auto& properties : { saves.front(), saves[saves.size() / 2], saves.back() })
    {
        ASSERT_EQ (properties.size(), 1u);
        Lv2Instance fresh (sampleRate, MaxBlockForm::int32, 64);
        EXPECT_EQ (fresh.restore (properties[0].key, properties[0].type, properties[0].bytes.data(), properties[0].bytes.size()), LV2_STATE_SUCCESS);
    }

    auto oracle = makeProcessor();
    ASSERT_NE (oracle, nullptr);
    for (size_t i = 0; i < numParameters; ++i)
        setPlain (*oracle, i, b[i]);
    const auto last = savedText (plugin), expected = stateTextOf (saveState (*oracle));
    EXPECT_TRUE (last == expected) << "saves " << xmlOf (last) << "\nthe processor " << xmlOf (expected);
}

// What a host hands back from a damaged session, or from another plug-in's:
// the plug-in answers with an error, and its own state stays as it was,
// to the byte.
struct Refusal
{
    const char* name;
    std::string properties; // inside the session's state:state [ ... ]
    LV2_State_Status answer;
};

std::vector<Refusal> refusals()
{
    const auto values = settingNamed ("OriginalCircuit").ports;
    const auto valid = stateTextOf (stateChunk (false, values));

    auto halfChunk = stateChunk (false, values);
    halfChunk.setSize (halfChunk.getSize() / 2);

    juce::XmlElement foreign ("SOME_OTHER_PLUGIN");
    foreign.setAttribute ("circuitRevision", 1);
    juce::MemoryBlock foreignChunk;
    juce::AudioProcessor::copyXmlToBinary (foreign, foreignChunk);

    auto outsideTheAlphabet = valid;
    outsideTheAlphabet[outsideTheAlphabet.size() / 2] = '/';

    // Deeper than the framework's XML reader, which recurses once per level,
    // can go on any thread's stack.
    std::string nestedText = R"(<TOLV_CORIEL_STEREO circuitRevision="1">)";
    for (int level = 0; level < 30000; ++level)
        nestedText += "<a>";
    juce::MemoryBlock nestedChunk;
    const juce::uint32 header[] = { 0x21324356u, (juce::uint32) nestedText.size() };
    nestedChunk.append (header, sizeof (header));
    nestedChunk.append (nestedText.c_str(), nestedText.size() + 1);

    return {
        { "NegativeByteCount", propertyLine ("-5.AAAA"), LV2_STATE_ERR_UNKNOWN },
        { "HugeByteCount", propertyLine ("999999999.AAAA"), LV2_STATE_ERR_UNKNOWN },
        { "DigitsMissing", propertyLine (valid.substr (0, valid.size() - 1)), LV2_STATE_ERR_UNKNOWN },
        { "DigitsInExcess", propertyLine (valid + "A"), LV2_STATE_ERR_UNKNOWN },
        { "OutsideTheAlphabet", propertyLine (outsideTheAlphabet), LV2_STATE_ERR_UNKNOWN },
        { "Empty", propertyLine (""), LV2_STATE_ERR_UNKNOWN },
        { "ChunkCutInHalf", propertyLine (stateTextOf (halfChunk)), LV2_STATE_ERR_UNKNOWN },
        { "AnotherPluginsChunk", propertyLine (stateTextOf (foreignChunk)), LV2_STATE_ERR_UNKNOWN },
        { "NestedThirtyThousandLevelsDeep", propertyLine (stateTextOf (nestedChunk)), LV2_STATE_ERR_UNKNOWN },
        { "AnInteger", std::string ("<") + stateKey + "> 42", LV2_STATE_ERR_BAD_TYPE },
        { "TextWithALanguage", std::string ("<") + stateKey + "> " + turtleString (valid) + "@en", LV2_STATE_ERR_BAD_TYPE },
        { "NoProperty", "", LV2_STATE_ERR_NO_PROPERTY },
        { "AnotherPluginsKey", "<https://example.com/plugins/other:StateString> " + turtleString (valid), LV2_STATE_ERR_NO_PROPERTY },
        // The same frame with the intact text: taken (the frame is no refusal by itself).
        { "Intact", propertyLine (valid), LV2_STATE_SUCCESS },
    };
}

TEST (LilvHostState, ADamagedOrForeignStateIsRefusedAndChangesNothing)
{
    // What the intact text leaves the instance saving: what the processor saves once given it.
    auto oracle = oracleOn (false);
    ASSERT_NE (oracle, nullptr);
    restoreState (*oracle, stateChunk (false, settingNamed ("OriginalCircuit").ports));
    const auto intact = stateTextOf (saveState (*oracle));

    for (const auto& r : refusals())
    {
        SCOPED_TRACE (r.name);
        Lv2Instance plugin (sampleRate, MaxBlockForm::int32, 512);
        ASSERT_NO_FATAL_FAILURE (begin (plugin, true, settingNamed ("OriginalCircuitOutOfRange").ports));
        render (plugin, noise (2000), { 512 });
        const auto before = plugin.saved();
        ASSERT_TRUE (before.has_value());

        const auto state = stateFromTurtle (stateTurtle (r.properties));
        ASSERT_NE (state, nullptr);
        EXPECT_EQ (plugin.restore (*state), r.answer);

        const auto after = savedText (plugin);

        if (r.answer == LV2_STATE_SUCCESS)
            EXPECT_TRUE (after == intact) << "saves " << xmlOf (after);
        else
            EXPECT_TRUE (plugin.saved() == before) << "saves " << xmlOf (after);
    }
}

//==============================================================================
// Hosts that do things in another order than the standard asks, or leave
// things out: each case is a host's session through lilv, and the plug-in
// neither faults nor sounds other than it does for a host that keeps to the
// rules.
struct HostOrderCase
{
    const char* name;
    std::function<void()> check;
};

std::ostream& operator<< (std::ostream& out, const HostOrderCase& c) { return out << c.name; }

/** A render through an instance started as a well-behaved host starts it:
    the map and the options offered, the ports set, activated. */
juce::AudioBuffer<float> wellStartedRender (const juce::AudioBuffer<float>& input, int maxBlock, const std::vector<int>& blocks)
{
    Lv2Instance plugin (sampleRate, MaxBlockForm::int32, maxBlock);
    EXPECT_TRUE (plugin.started());
    plugin.activate();
    return render (plugin, input, blocks);
}

void expectSameSamples (const juce::AudioBuffer<float>& rendered, const juce::AudioBuffer<float>& expected, const char* what)
{
    const auto differs = firstDifference (rendered, expected);
    EXPECT_EQ (differs, -1) << what << ", " << describe (rendered, expected, differs);
}

bool allFinite (const juce::AudioBuffer<float>& audio)
{
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        for (int n = 0; n < audio.getNumSamples(); ++n)
            if (! std::isfinite (audio.getSample (channel, n)))
                return false;

    return true;
}

const HostOrderCase hostOrderCases[] = {
    // Run before activate: nothing is prepared, so the plug-in is silent
    // (the outputs are written, not left as they were), and what it was
    // handed leaves no trace once the host starts it properly.
    { "RunBeforeActivate", [] {
         const auto input = noise (6000);
         Lv2Instance plugin (sampleRate, MaxBlockForm::int32, 512);
         ASSERT_TRUE (plugin.started());
         juce::AudioBuffer<float> early (2, 2000);
         for (int channel = 0; channel < 2; ++channel)
             std::fill_n (early.getWritePointer (channel), early.getNumSamples(), 0.25f);
         plugin.run (input.getReadPointer (0), input.getReadPointer (1), early.getWritePointer (0), early.getWritePointer (1), 2000);
         expectSameSamples (early, silence (2000), "run before activate");

         plugin.activate();
         expectSameSamples (render (plugin, input, { 512 }), wellStartedRender (input, 512, { 512 }), "activated after");
     } },
    // No URID map (lv2apply, ecasound, lv2proc): it starts, prepared for the
    // block length it takes when a host states none, and sounds as a host
    // with the map that states that length; its state calls answer that the
    // map is missing.
    { "NoUridMap", [] {
         const auto input = noise (20000);
         Lv2Instance plugin (sampleRate, MaxBlockForm::noOptions, 0, Lv2Instance::UridMapFeature::missing);
         ASSERT_TRUE (plugin.started());
         plugin.activate();
         expectSameSamples (render (plugin, input, { 9000 }), wellStartedRender (input, 4096, { 4096 }), "without the map");
         EXPECT_FALSE (plugin.saved().has_value());
         const std::string text = "x";
         EXPECT_EQ (plugin.restore (1, 2, text.c_str(), text.size() + 1), LV2_STATE_ERR_NO_FEATURE);
     } },
    // Every port connected to NULL, then the audio outputs alone: no fault;
    // with no inputs the plug-in hears silence, its controls their defaults.
    { "NullAndUnconnectedPorts", [] {
         Lv2Instance plugin (sampleRate, MaxBlockForm::int32, 512);
         ASSERT_TRUE (plugin.started());
         plugin.disconnectControls();
         plugin.activate();
         plugin.run (nullptr, nullptr, nullptr, nullptr, 700);
         auto output = noise (3000);
         plugin.run (nullptr, nullptr, output.getWritePointer (0), output.getWritePointer (1), 3000);

         Lv2Instance reference (sampleRate, MaxBlockForm::int32, 512);
         reference.activate();
         render (reference, silence (700), { 700 });
         expectSameSamples (output, render (reference, silence (3000), { 3000 }), "NULL inputs");
     } },
    // Blocks a thousand times the stated maximum: run in pieces, as short blocks sound.
    { "BlocksFarBeyondTheMaximum", [] {
         const auto input = noise (70000);
         Lv2Instance plugin (sampleRate, MaxBlockForm::int32, 64);
         ASSERT_TRUE (plugin.started());
         plugin.activate();
         expectSameSamples (render (plugin, input, { 65536 }), wellStartedRender (input, 64, { 64 }), "blocks of 65536 against 64");
     } },
    // Any positive rate a host may give, far below and above audio rates:
    // it starts, reports the same latency, and its output stays finite.
    { "RatesFrom1HzTo768kHz", [] {
         const auto input = noise (4096);
         Lv2Instance at48kHz (sampleRate, MaxBlockForm::int32, 512);
         at48kHz.activate();
         render (at48kHz, input, { 512 });
         const auto latencyAt48kHz = at48kHz.latency();
         for (const double rate : { 1.0, 100.0, 8000.0, 22050.0, 384000.0, 768000.0 })
         {
             SCOPED_TRACE (rate);
             Lv2Instance plugin (rate, MaxBlockForm::int32, 512);
             ASSERT_TRUE (plugin.started());
             plugin.activate();
             const auto output = render (plugin, input, { 512 });
             EXPECT_TRUE (allFinite (output));
             EXPECT_GT (plugin.latency(), 0.0f);
             EXPECT_EQ (plugin.latency(), latencyAt48kHz);
         }
     } },
    // 5000 starts and stops with a block in each: each start clears the
    // plug-in, so the render after them is a fresh instance's.
    { "FiveThousandActivateDeactivateCycles", [] {
         const auto input = noise (3000);
         Lv2Instance plugin (sampleRate, MaxBlockForm::int32, 64);
         ASSERT_TRUE (plugin.started());
         juce::AudioBuffer<float> scratch (2, 64);
         for (int cycle = 0; cycle < 5000; ++cycle)
         {
             plugin.activate();
             plugin.run (input.getReadPointer (0), input.getReadPointer (1), scratch.getWritePointer (0), scratch.getWritePointer (1), 64);
             plugin.deactivate();
         }
         plugin.activate();
         expectSameSamples (render (plugin, input, { 64 }), wellStartedRender (input, 64, { 64 }), "after 5000 cycles");
     } },
    // 32 instances run at once on 8 threads, four each: every one sounds as
    // one instance alone does.
    { "ThirtyTwoInstancesOnEightThreads", [] {
         const auto input = noise (24000);
         const auto alone = wellStartedRender (input, 256, { 256 });
         std::vector<std::unique_ptr<Lv2Instance>> instances;
         for (int n = 0; n < 32; ++n)
         {
             instances.push_back (std::make_unique<Lv2Instance> (sampleRate, MaxBlockForm::int32, 256));
             ASSERT_TRUE (instances.back()->started());
             instances.back()->activate();
         }
         // The threads only run the instances (whose audio ports the lone
         // render has looked up): the test host's look-ups of ports by
         // symbol go through lilv's world, which is not for threads.
         std::vector<juce::AudioBuffer<float>> outputs (instances.size(), juce::AudioBuffer<float> (2, input.getNumSamples()));
         std::vector<std::thread> threads;
         for (size_t t = 0; t < 8; ++t)
             threads.emplace_back ([&, t] {
                 for (size_t n = t; n < instances.size(); n += 8)
                     for (int start = 0; start < input.getNumSamples(); start += 256)
                         instances[n]->run (input.getReadPointer (0, start), input.getReadPointer (1, start), outputs[n].getWritePointer (0, start),
                                            outputs[n].getWritePointer (1, start), (uint32_t) std::min (256, input.getNumSamples() - start));
             });
         for (auto& thread : threads)
             thread.join();
         for (size_t n = 0; n < outputs.size(); ++n)
             expectSameSamples (outputs[n], alone, ("instance " + std::to_string (n)).c_str());
     } },
};

class LilvHostOrders : public testing::TestWithParam<HostOrderCase>
{
};

TEST_P (LilvHostOrders, NoFaultAndTheSoundOfAHostThatKeepsTheRules) { GetParam().check(); }

INSTANTIATE_TEST_SUITE_P (Hosts, LilvHostOrders, testing::ValuesIn (hostOrderCases),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });


//==============================================================================
// What a host files the plug-in under and how it shows the editor, as lilv
// reads them on discovery: from the manifest and the plug-in's own file,
// without the UI's file, which lilv loads only when a host asks for it.
TEST (LilvHostDescription, APluginClassForTheStereoImageAndAWindowTheUserCannotStretch)
{
    auto* world = lilv_world_new();
    for (const auto* folder : { CORIEL_LV2_CORE_BUNDLE "/", CORIEL_LV2_BUNDLE_PATH "/" })
    {
        auto* bundle = lilv_new_file_uri (world, nullptr, folder);
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);
    }
    lilv_world_load_specifications (world);
    lilv_world_load_plugin_classes (world);

    auto* uri = lilv_new_uri (world, CORIEL_LV2_URI);
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
    ASSERT_NE (plugin, nullptr);

    const auto* pluginClass = lilv_plugin_get_class (plugin);
    EXPECT_STREQ (lilv_node_as_uri (lilv_plugin_class_get_uri (pluginClass)), LV2_CORE__SpatialPlugin);

    auto* uis = lilv_plugin_get_uis (plugin);
    ASSERT_EQ (lilv_uis_size (uis), 1u);
    const auto* ui = lilv_uis_get (uis, lilv_uis_begin (uis));
    auto* optionalFeature = lilv_new_uri (world, LV2_CORE__optionalFeature);
    auto* requiredFeature = lilv_new_uri (world, LV2_CORE__requiredFeature);

    const auto declares = [&] (LilvNode* relation, const char* feature)
    {
        auto* node = lilv_new_uri (world, feature);
        const bool found = lilv_world_ask (world, lilv_ui_get_uri (ui), relation, node);
        lilv_node_free (node);
        return found;
    };

    EXPECT_TRUE (declares (optionalFeature, LV2_UI__noUserResize));
    EXPECT_FALSE (declares (requiredFeature, LV2_UI__fixedSize)) << "some hosts refuse a UI that requires a fixed size";

    lilv_node_free (requiredFeature);
    lilv_node_free (optionalFeature);
    lilv_uis_free (uis);
    lilv_node_free (uri);
    lilv_world_free (world);
}

} // namespace
} // namespace coriel::test
