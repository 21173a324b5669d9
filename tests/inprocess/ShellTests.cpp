// The processor as a host sees it: buses, identity, programs and the
// parameter set with its ranges, defaults and texts.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace coriel::test
{
namespace
{

using Set = juce::AudioChannelSet;

// One bus arrangement and the verdict expected for it. The sets are lists because a row may hold
// no bus at all, which differs from one bus whose channel set is disabled.
struct LayoutCase
{
    const char* name;
    std::vector<Set> inputs;
    std::vector<Set> outputs;
    bool accepted;
};

TEST (Shell, AcceptsMonoOrStereoInToStereoOutOnly)
{
    const LayoutCase cases[] = {
        { "mono to stereo", { Set::mono() }, { Set::stereo() }, true },
        { "stereo to stereo", { Set::stereo() }, { Set::stereo() }, true },
        { "mono to mono", { Set::mono() }, { Set::mono() }, false },
        { "stereo to mono", { Set::stereo() }, { Set::mono() }, false },
        { "disabled input", { Set::disabled() }, { Set::stereo() }, false },
        { "missing input", {}, { Set::stereo() }, false },
        { "5.1 input", { Set::create5point1() }, { Set::stereo() }, false },
        { "quad input", { Set::quadraphonic() }, { Set::stereo() }, false },
        { "5.1 output", { Set::stereo() }, { Set::create5point1() }, false },
        { "disabled output", { Set::stereo() }, { Set::disabled() }, false },
    };

    auto processor = makeProcessor();

    for (const auto& c : cases)
    {
        // Built afresh for each row, since addArray appends and a reused layout would keep the
        // buses of the rows before.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.addArray (c.inputs.data(), (int) c.inputs.size());
        layout.outputBuses.addArray (c.outputs.data(), (int) c.outputs.size());
        // JUCE compares the number of buses first, so the missing input is refused on its count,
        // while the disabled input still counts as one bus and is refused by the processor's own
        // rule.
        EXPECT_EQ (processor->checkBusesLayoutSupported (layout), c.accepted) << c.name;
    }
}

TEST (Shell, IdentityBusesProgramsAndMidi)
{
    auto processor = makeProcessor();
    ASSERT_NE (processor, nullptr);

    EXPECT_EQ (processor->getName(), "TOLV Coriel Stereo");
    EXPECT_DOUBLE_EQ (processor->getTailLengthSeconds(), 0.05);
    EXPECT_FALSE (processor->acceptsMidi());
    EXPECT_FALSE (processor->producesMidi());
    EXPECT_FALSE (processor->isMidiEffect());
    EXPECT_TRUE (processor->hasEditor());
    EXPECT_FALSE (processor->supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor->getBypassParameter(), nullptr);

    // Asserted rather than expected: getBus returns null for an index that does not exist, and the
    // lines below dereference bus 0 on both sides.
    ASSERT_EQ (processor->getBusCount (true), 1);
    ASSERT_EQ (processor->getBusCount (false), 1);
    EXPECT_EQ (processor->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor->getBus (false, 0)->getName(), "Output");
    // The default is the layout in force before a host asks for another; a mono input comes about
    // only by such a request.
    EXPECT_EQ (processor->getBus (true, 0)->getDefaultLayout(), Set::stereo());
    EXPECT_EQ (processor->getBus (false, 0)->getDefaultLayout(), Set::stereo());
    EXPECT_TRUE (processor->getBus (true, 0)->isEnabledByDefault());
    EXPECT_TRUE (processor->getBus (false, 0)->isEnabledByDefault());

    EXPECT_EQ (processor->getNumPrograms(), 1);
    // Index 7 lies beyond the single program, so the name must not depend on the index.
    EXPECT_EQ (processor->getProgramName (7), "Default");
    // Neither call may have an effect: selecting program 3 leaves 0 current, and the renamed
    // program still answers with its old name.
    processor->setCurrentProgram (3);
    processor->changeProgramName (0, "Renamed");
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_EQ (processor->getProgramName (0), "Default");
}

TEST (Shell, ParametersInOrderWithRangesDefaultsAndLabels)
{
    auto processor = makeProcessor();
    const auto& hostParameters = processor->getParameters();
    // The loop below indexes eight entries, so a wrong count has to end the test here.
    ASSERT_EQ (hostParameters.size(), 8);

    for (int index = 0; index < 8; ++index)
    {
        // Both lists are read at the same position, which makes the order part of the check: two
        // swapped parameters fail on their IDs even if each is otherwise right.
        const auto& c = parameterSpans[(size_t) index];
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (hostParameters[index]);
        ASSERT_NE (p, nullptr) << c.id;

        EXPECT_EQ (p->getParameterID(), c.id);
        EXPECT_EQ (p->getName (64), c.name);
        EXPECT_EQ (p->getLabel(), c.label) << c.id;
        EXPECT_EQ (p->getVersionHint(), c.versionHint) << c.id;
        EXPECT_TRUE (p->isAutomatable()) << c.id;
        EXPECT_FALSE (p->isMetaParameter()) << c.id;
        EXPECT_FALSE (p->isOrientationInverted()) << c.id;
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter) << c.id;

        const auto& range = p->getNormalisableRange();
        EXPECT_EQ (range.start, c.start) << c.id;
        EXPECT_EQ (range.end, c.end) << c.id;
        EXPECT_EQ (range.skew, c.skew) << c.id;
        EXPECT_FALSE (range.symmetricSkew) << c.id;

        // The kind is judged by the parameter's class, not its range, since a continuous control
        // could also run from 0 to 1.
        const bool isSwitch = dynamic_cast<juce::AudioParameterBool*> (p) != nullptr;
        EXPECT_EQ (isSwitch, c.isSwitch) << c.id;
        if (! isSwitch)
        {
            // An interval of zero means no snapping. Switches are exempt because JUCE gives
            // AudioParameterBool a step of 1.
            EXPECT_EQ (range.interval, 0.0f) << c.id;
        }

        // The default is checked twice: as the value a new processor holds, exactly, and as the
        // normalised default converted back, where the trip through the skew may cost a few last
        // bits.
        EXPECT_EQ (rawValue (*processor, c.id), c.defaultValue) << c.id;
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), c.defaultValue) << c.id;
    }

    // The range control's skew puts its default at the middle of its travel.
    EXPECT_NEAR (parameter (*processor, "range").convertFrom0to1 (0.5f), defaultRange, 1.0e-3f);
    // Pins the number itself, as the check above would still pass if the constant and the skew
    // moved together. 630 lies 330 / 1100 = 0.3 of the way from 300 to 1400, yet sits at position
    // 0.5.
    EXPECT_EQ (defaultRange, 630.0f);
}

/** Corner frequency of an RC section, as the dimension controls show it. */
juce::String cornerText (double ohms, double farads)
{
    // The corner is 1 / (2 pi R C) with one decimal: 27200 ohms on 47 nF give 124.496 Hz, shown as
    // "124.5".
    return juce::String (1.0 / (2.0 * juce::MathConstants<double>::pi * ohms * farads), 1);
}

TEST (Shell, ValueTexts)
{
    struct Case { const char* id; float value; juce::String text; };
    // Values are in control units, not normalised. Separation shows ten times its value, and the
    // dimension controls lose 2500 ohms per unit, so low at 3 leaves 19700 ohms and reads 171.9
    // Hz.
    const Case cases[] = {
        { "width", 100.0f, "100.0" },
        { "width", 0.0f, "0.0" },
        { "range", 630.0f, "630" },
        { "range", 1400.0f, "1400" },
        { "range", 300.0f, "300" },
        { "gain", 3.582502841949463f, "3.58" },
        { "gain", 10.0f, "10.00" },
        { "separation", 8.0f, "80.0" },
        { "separation", 0.45f, "4.5" },
        // 25 kOhm control in series with 2.2 kOhm, on 47 nF (low) and 4.7 nF (high)
        { "low", 0.0f, cornerText (27200.0, 47e-9) },
        { "low", 10.0f, cornerText (2200.0, 47e-9) },
        { "low", 3.0f, cornerText (27200.0 - 7500.0, 47e-9) },
        { "high", 0.0f, cornerText (27200.0, 4.7e-9) },
        { "high", 10.0f, cornerText (2200.0, 4.7e-9) },
        { "high", 7.5f, cornerText (27200.0 - 18750.0, 4.7e-9) },
        { "mono", 0.0f, "Off" },
        { "mono", 1.0f, "On" },
        { "headroom", 1.0f, "On" },
    };

    auto processor = makeProcessor();

    for (const auto& c : cases)
    {
        auto& p = parameter (*processor, c.id);
        // The second argument is a maximum length of 3, yet texts such as "100.0" and "1400" are
        // expected whole.
        EXPECT_EQ (p.getText (p.convertTo0to1 (c.value), 3), c.text) << c.id << " at " << c.value;
    }

    // Same control value: the high section's capacitor is ten times smaller,
    // so its corner is ten times the low one's.
    for (float v = 0.0f; v <= 10.0f; v += 0.5f)
    {
        // Dividing by 10 normalises the value, as both controls run from 0 to 10.
        const auto low = parameter (*processor, "low").getText (v / 10.0f, 0).getDoubleValue();
        const auto high = parameter (*processor, "high").getText (v / 10.0f, 0).getDoubleValue();
        // Ten times a low text is a whole number and the high text a multiple of 0.1, so rounding
        // parts them by at most 0.5; the 1e-9 covers floating-point error. At 3 the texts are
        // 171.9 and 1718.9, which differ by 0.1 after scaling.
        EXPECT_NEAR (high, 10.0 * low, 0.5 + 1e-9) << v;
    }
}

TEST (Shell, TextToValue)
{
    auto processor = makeProcessor();
    // Takes the text from the parameter itself, so the rows using it test a round trip and need no
    // frequencies written out.
    auto textOf = [&] (const char* id, float v)
    {
        auto& p = parameter (*processor, id);
        return p.getText (p.convertTo0to1 (v), 0);
    };

    // A tolerance of zero demands the exact value. The 5.0e-3 of the frequency rows follows from
    // one-decimal texts: the low corner is flattest at 0, about 11.4 Hz per unit, so a rounding
    // error of 0.05 Hz moves the control by at most 0.0044.
    struct Case { const char* id; juce::String text; float value; float tolerance; };
    const Case cases[] = {
        // A shown frequency reads back as its control value, up to the text's rounding.
        { "low", textOf ("low", 0.0f), 0.0f, 5.0e-3f },
        { "low", textOf ("low", 4.2f), 4.2f, 5.0e-3f },
        { "low", textOf ("low", 10.0f), 10.0f, 5.0e-3f },
        { "high", textOf ("high", 2.5f), 2.5f, 5.0e-3f },
        { "high", textOf ("high", 10.0f), 10.0f, 5.0e-3f },
        { "low", textOf ("low", 4.2f).replaceCharacter ('.', ','), 4.2f, 5.0e-3f },
        { "low", textOf ("low", 4.2f) + " Hz", 4.2f, 5.0e-3f },
        { "low", "0.5", 0.0f, 0.0f },       // raised to 1 Hz, far below the lowest corner
        { "low", "no number", 0.0f, 0.0f },
        { "low", "99999", 10.0f, 0.0f },    // above the highest corner
        { "high", "100", 0.0f, 0.0f },      // below what the high control reaches at 0
        { "separation", "45", 4.5f, 0.0f },
        { "separation", "80 %", 8.0f, 0.0f },
        { "separation", "12,5", 1.25f, 0.0f },
        { "separation", "-5", 0.0f, 0.0f },
        { "separation", "250", 10.0f, 0.0f },
        { "gain", "5", 5.0f, 0.0f },
        { "gain", "  2.25", 2.25f, 0.0f },
        { "gain", "abc", 0.0f, 0.0f },
        { "gain", "12", 10.0f, 0.0f },
        { "range", "800", 800.0f, 0.05f },  // the default reading, without a decimal point
        { "range", "100", 300.0f, 0.0f },
        { "range", "2000", 1400.0f, 0.0f },
        { "width", "75.5", 75.5f, 5.0e-3f },
        { "width", "300", 150.0f, 0.0f },
        { "mono", "On", 1.0f, 0.0f },
        { "mono", "Off", 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        auto& p = parameter (*processor, c.id);
        // getValueForText answers in 0 to 1, so the result is converted back before comparing.
        // Text without a number must give 0 here, and a number outside the range must land on the
        // nearer end, as 2000 does on 1400.
        const float value = p.convertFrom0to1 (p.getValueForText (c.text));
        EXPECT_NEAR (value, c.value, c.tolerance) << c.id << " from \"" << c.text << "\"";
    }
}

} // namespace
} // namespace coriel::test
