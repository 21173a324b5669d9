// The built bundle loaded through the framework's VST3 hosting, exactly as a
// DAW loads it: what it lists, how its state travels, which layouts it takes.

#include "Vst3BundleSupport.h"
#include "RealInput.h"
#include "MessageLoop.h"
#include "StateSupport.h"
#include "dsp/HalfBandOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace coriel::test
{
namespace
{

/** The VST3 parameter ID of a string ID: its 31-multiplier hash, top bit cleared. */
juce::uint32 vst3ParameterId (const char* id)
{
    // Unsigned, so that long IDs wrap modulo 2^32 instead of overflowing. For "low": 108, then 108
    // * 31 + 111 = 3459, then 3459 * 31 + 119 = 107348.
    juce::uint32 hash = 0;
    for (const char* c = id; *c != 0; ++c)
        hash = hash * 31u + (juce::uint32) (unsigned char) *c;
    return hash & 0x7fffffffu;
}

TEST (Host, DescriptionNameAndVendor)
{
    const auto description = describeBundle();
    ASSERT_TRUE (description.has_value());
    EXPECT_EQ (description->name, "TOLV Coriel Stereo");
    EXPECT_EQ (description->manufacturerName, "TOLV Audio Lab");
    EXPECT_EQ (description->version, "0.3.1");
    EXPECT_EQ (description->category, "Fx");
    EXPECT_FALSE (description->isInstrument);
    EXPECT_EQ (description->pluginFormatName, "VST3");
}

// Pins the order, the names and the IDs together. Since an ID is a hash of the string ID, renaming
// a string ID changes the number a host knows the parameter by.
TEST (Host, NineParametersWithTheirVst3Ids)
{
    auto plugin = loadBundle();
    ASSERT_NE (plugin, nullptr);

    const char* ids[] = { "width", "range", "gain", "separation", "low", "high", "mono", "headroom" };
    const char* names[] = { "Width", "Range", "Gain", "Separation", "Low Dimension", "High Dimension", "Mono", "Analog Headroom" };

    const auto& parameters = plugin->getParameters();
    // Fatal, because the loop and the bypass checks index up to 8 without looking at the size
    // again.
    ASSERT_EQ (parameters.size(), 9);

    for (int index = 0; index < 8; ++index)
    {
        auto* p = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[index]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getName (64), names[index]);
        // The hosted ID is the hash written in decimal, so "low" must read "107348".
        EXPECT_EQ (p->getParameterID(), juce::String (vst3ParameterId (ids[index]))) << ids[index];
    }

    EXPECT_EQ (parameters[8]->getName (64), "Bypass");
    EXPECT_EQ (plugin->getBypassParameter(), parameters[8]);
}

TEST (Host, StateTravelsThroughTheComponentState)
{
    auto source = loadBundle();
    ASSERT_NE (source, nullptr);

    const auto& parameters = source->getParameters();
    // Normalised values in the order of the parameter list, bypass left out. All eight differ, so
    // two parameters swapped on the way through the state would show.
    const float settings[] = { 0.25f, 0.75f, 0.9f, 0.1f, 0.6f, 0.3f, 1.0f, 0.0f };

    for (int index = 0; index < 8; ++index)
        parameters[index]->setValueNotifyingHost (settings[index]);

    const auto state = saveState (*source);

    // The component state starts with the plug-in's own chunk, circuit revision included.
    const auto component = componentState (state);
    // Nine bytes are the chunk's fixed cost: a 4-byte marker, a 4-byte text length and the zero
    // that ends the text.
    ASSERT_GT (component.getSize(), 9u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (component.getData()), 0x21324356u);
    // The whole component state can be passed, trailing private block included, because the parser
    // stops at the text length stored in the header.
    const auto ownChunk = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
    ASSERT_NE (ownChunk, nullptr);
    EXPECT_TRUE (ownChunk->hasTagName ("TOLV_CORIEL_STEREO"));
    EXPECT_EQ (ownChunk->getStringAttribute ("circuitRevision"), "2");

    // A second instance, which never saw the settings, so that the values can only have come from
    // the state.
    auto restored = loadBundle();
    ASSERT_NE (restored, nullptr);
    restoreState (*restored, state);

    for (int index = 0; index < 8; ++index)
        EXPECT_NEAR (restored->getParameters()[index]->getValue(), settings[index], 1.0e-6f) << index;
}

TEST (Host, DamagedComponentStatesChangeNothing)
{
    // An instance away from its defaults, bypassed: the bypass switch travels
    // in the VST3 layer's private block at the end of the component state.
    auto plugin = loadBundle();
    ASSERT_NE (plugin, nullptr);
    restoreOwnState (*plugin, true, { 40.0f, 900.0f, 6.0f, 2.0f, 8.0f, 1.0f, 1.0f, 0.0f });
    plugin->getBypassParameter()->setValueNotifyingHost (1.0f);
    const auto saved = saveState (*plugin);
    const auto component = componentState (saved);

    // The component state: the plug-in's own chunk, 8 zero bytes, the private
    // block, its size as 64 bits, and the text "JUCEPrivateData".
    const std::string identifier = "JUCEPrivateData";
    // The layout is read from the end backwards: the identifier is the last 15 bytes and the
    // private block's size the 8 before it. It is copied out with memcpy because that position
    // need not be aligned for a 64-bit read.
    const auto* bytes = static_cast<const char*> (component.getData());
    const auto size = component.getSize();
    juce::uint64 privateSize = 0;
    std::memcpy (&privateSize, bytes + size - identifier.size() - 8, 8);
    ASSERT_LT (privateSize, size);
    // What remains after the 15-byte identifier, the 8 zeros, the 8-byte size and the private
    // block. In a state of 280 bytes with a private block of 40, that is 280 - 15 - 16 - 40 = 209.
    const auto ownSize = size - identifier.size() - 16 - (size_t) privateSize;
    // Cross-checks the split against the chunk's own header: a text length of 200 plus 8 header
    // bytes and the closing zero makes the same 209. If the layout ever changes, the test stops
    // here rather than damaging the wrong bytes.
    ASSERT_EQ (ownSize, (size_t) juce::ByteOrder::littleEndianInt (bytes + 4) + 9);

    // Puts a component state together again from its parts. The stored size is a separate
    // argument, so that it can disagree with the block it describes.
    const auto joined = [&identifier] (const std::string& own, const std::string& privateBlock, juce::uint64 storedSize) {
        std::string joint = own + std::string (8, '\0') + privateBlock;
        joint.append (reinterpret_cast<const char*> (&storedSize), 8);
        return joint + identifier;
    };
    const std::string own (bytes, ownSize);
    const std::string privateBlock (bytes + ownSize + 8, (size_t) privateSize);
    // Two kinds of damage: this one keeps both genuine parts and changes only the stored size,
    // while withPrivateBlock stores the true size of a bad block, so that the size itself gives no
    // reason to refuse it.
    const auto withStoredSize = [&] (juce::uint64 storedSize) { return joined (own, privateBlock, storedSize); };
    const auto withPrivateBlock = [&] (const std::string& block) { return joined (own, block, block.size()); };

    // The header is right for the text that follows, 40 bytes of root tag plus 30,000 times 3, or
    // 90,040, so only the nesting and the missing closing tags are wrong.
    const auto nested = [] {
        std::string text = R"(<TOLV_CORIEL_STEREO circuitRevision="2">)";
        for (int level = 0; level < 30000; ++level)
            text += "<a>";
        juce::uint32 header[] = { 0x21324356u, (juce::uint32) text.size() };
        return std::string (reinterpret_cast<const char*> (header), 8) + text + std::string (1, '\0');
    }();

    // The sizes probe both sides of the limit. In a 280-byte state, 280 - 15 - 16 = 249 bytes lie
    // outside the trailer, so 250 is the first size that cannot fit. The block that contains zero
    // bytes is built with an explicit length of 7, as a plain C string would end at its first
    // zero.
    const std::pair<const char*, std::string> cases[] = {
        { "a stored size reaching before the chunk's start", withStoredSize (0x7fffffff) },
        { "a stored size of 1000", withStoredSize (1000) },
        { "a stored size one past the room there is", withStoredSize (size - identifier.size() - 16 + 1) },
        { "the largest stored size", withStoredSize (~juce::uint64 {}) },
        { "a trailer with no room for its sizes", std::string (8, '\0') + identifier },
        { "a private block claiming two billion children", withPrivateBlock (identifier + std::string ("\0\0\x04\xff\xff\xff\x7f", 7)) },
        { "a private block of junk", withPrivateBlock ("\x01\x02\x03 junk") },
        { "an own chunk nested 30,000 levels deep", joined (nested, privateBlock, privateSize) },
    };

    // One instance takes all the cases in turn and is compared with the state saved before the
    // first. The bypass value is checked on its own as well, since it comes from the private block
    // and not from the plug-in's chunk.
    for (const auto& [what, damaged] : cases)
    {
        restoreState (*plugin, withComponentState (saved, juce::MemoryBlock (damaged.data(), damaged.size())));
        EXPECT_EQ (componentState (saveState (*plugin)), component) << what;
        EXPECT_EQ (plugin->getBypassParameter()->getValue(), 1.0f) << what;
    }

    // The genuine state still restores whole into a fresh instance.
    auto fresh = loadBundle();
    ASSERT_NE (fresh, nullptr);
    restoreState (*fresh, saved);
    EXPECT_EQ (componentState (saveState (*fresh)), component);
    EXPECT_EQ (fresh->getBypassParameter()->getValue(), 1.0f);
}

// Mono or stereo in, stereo out, and nothing else among these five. The layouts are only asked
// about, not applied, so one instance serves for all.
TEST (Host, AcceptedLayouts)
{
    auto plugin = loadBundle();
    ASSERT_NE (plugin, nullptr);

    using Set = juce::AudioChannelSet;
    const std::tuple<Set, Set, bool> cases[] = {
        { Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::stereo(), false },
    };

    for (const auto& [input, output, accepted] : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (input);
        layout.outputBuses.add (output);
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), accepted)
            << input.getDescription() << " to " << output.getDescription();
    }
}

TEST (Host, ReportsItsLatencyAndBypassesWithIt)
{
    constexpr int blockSize = 256;
    auto plugin = loadBundle (44100.0, blockSize);
    ASSERT_NE (plugin, nullptr);

    // The expected latency is worked out from the oversampler itself, not written as a number. It
    // can be fractional, and a host is told whole samples, hence the rounding up.
    auto oversampler = coriel::HalfBandOversampler::frameworkEquivalent();
    oversampler.initProcessing (blockSize);
    const int e = (int) std::ceil (oversampler.getLatencyInSamples());

    // Engaged before preparation, because the output is compared exactly from the very first
    // sample and a change of bypass midway could be audible in it.
    plugin->getBypassParameter()->setValueNotifyingHost (1.0f);
    plugin->prepareToPlay (44100.0, blockSize);
    EXPECT_EQ (plugin->getLatencySamples(), e);

    // Host bypass: the input, delayed by exactly the reported latency.
    std::mt19937 random (3);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> input (8 * blockSize), left, right;
    for (auto& x : input)
        x = uniform (random);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (size_t start = 0; start < input.size(); start += blockSize)
    {
        buffer.copyFrom (0, 0, input.data() + start, blockSize);
        buffer.copyFrom (1, 0, input.data() + start, blockSize);
        // Makes the channels differ, so that a swap or a mix of them would show. Scaling by -0.5
        // is exact in floating point for these values, which allows the comparison below to be
        // exact too.
        buffer.applyGain (1, 0, blockSize, -0.5f);
        // Works in place: the buffer holds the output afterwards, and is filled again from the
        // input on the next pass.
        plugin->processBlock (buffer, midi);
        left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        right.insert (right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + blockSize);
    }

    for (size_t i = 0; i < input.size(); ++i)
    {
        // With a latency of 60, outputs 0 to 59 must be silent and output 60 must equal input 0.
        const float delayed = i < (size_t) e ? 0.0f : input[i - (size_t) e];
        ASSERT_EQ (left[i], delayed) << i;
        ASSERT_EQ (right[i], -0.5f * delayed) << i;
    }

    plugin->releaseResources();
}

TEST (Host, EditorOpensInAWindowAndCloses)
{
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr) << "needs a display";
    auto plugin = loadBundle();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());

    // Opened twice on the same instance, so that closing the editor must leave the plug-in able to
    // open another.
    for (int opening = 0; opening < 2; ++opening)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        juce::DocumentWindow window ("host", juce::Colours::black, 0);
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);

        // The view attaches to the window and takes the plug-in's fixed size.
        EXPECT_TRUE (pumpUntil ([&] { return editor->getWidth() == 740 && editor->getHeight() == 330 && editor->isShowing(); }))
            << editor->getWidth() << " x " << editor->getHeight();
        pumpFor (100);

        // The window does not own the editor, so it is detached first and deleted here, while the
        // plug-in still exists. The pumping that follows lets messages left over from closing run
        // before the next opening.
        window.clearContentComponent();
        window.setVisible (false);
        editor.reset();
        pumpFor (50);
    }
}


TEST (Host, AValueTypedIntoAKnobsBoxAfterOneClickOrTwoReplacesIt)
{
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr) << "needs a display";

    // Each round loads a new instance; otherwise the gain of 6 left by the single click would let
    // the double click pass without doing anything.
    for (const int clicks : { 1, 2 })
    {
        SCOPED_TRACE (clicks == 1 ? "one click" : "a double click");
        auto plugin = loadBundle();
        ASSERT_NE (plugin, nullptr);
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        juce::DocumentWindow window ("host", juce::Colours::black, 0);
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
        // The click below aims at fixed offsets within the panel, so the editor must be on screen
        // at its full width first.
        ASSERT_TRUE (pumpUntil ([&] { return editor->getWidth() == 740 && editor->isShowing(); }));
        pumpFor (300);

        // The gain knob's value box, in the panel's own pixels, then 6 and Return.
        const auto panel = editor->getScreenPosition();
        ASSERT_TRUE (realInput::click (panel.x + 106, panel.y + 262, clicks)) << "no X test extension";
        // The input is real, and this thread runs the message loop: without pumping, the box would
        // not have handled the click before the keys arrive.
        pumpFor (300);
        for (const auto* key : { "6", "Return" })
        {
            ASSERT_TRUE (realInput::press (key));
            pumpFor (100);
        }

        const auto& parameters = plugin->getParameters();
        const auto found = std::find_if (parameters.begin(), parameters.end(), [] (auto* p) { return p->getName (128) == "Gain"; });
        ASSERT_NE (found, parameters.end());
        auto* gain = *found;
        // Polled, as the edit may take a few messages to reach the hosted parameter. The text must
        // be exactly "6.00": a digit merely inserted into the old value would read differently.
        EXPECT_TRUE (pumpUntil ([&] { return gain->getCurrentValueAsText() == "6.00"; })) << gain->getCurrentValueAsText();

        window.clearContentComponent();
        editor.reset();
        pumpFor (50);
    }
}

} // namespace
} // namespace coriel::test
