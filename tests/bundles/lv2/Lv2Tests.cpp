// The LV2 module built beside the VST3, loaded through lilv as coriel-render
// hosts it, against the VST3 through its VST3 hosting: the same plug-in, not
// a port. The same samples, bit for bit, for the same state on either
// circuit, at any block size and through the host's bypass; the same
// latency; each format's saved state restored by the other; and a state
// that is not the plug-in's changes nothing.

#include "Vst3BundleSupport.h"
#include "Hosting.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace coriel::test
{
namespace
{

using hosting::Format;

/** A fresh instance of the built LV2 module, from its own folder: a copy
    installed where LV2 hosts look is not read. */
std::unique_ptr<juce::AudioPluginInstance> loadLv2 (double sampleRate, int blockSize)
{
    juce::String error;
    return hosting::hostingOf (Format::lv2).load (juce::File (CORIEL_LV2_BUNDLE_PATH), sampleRate, blockSize, error);
}

std::unique_ptr<juce::AudioPluginInstance> load (Format format, double sampleRate, int blockSize)
{
    return format == Format::lv2 ? loadLv2 (sampleRate, blockSize) : loadBundle (sampleRate, blockSize);
}

juce::MemoryBlock ownChunkOf (juce::AudioPluginInstance& plugin)
{
    return hosting::hostingOf (plugin).ownChunk (saveState (plugin)).value_or (juce::MemoryBlock());
}

/** Hands the instance the plug-in's own chunk inside the hosted state it saves itself. */
bool restoreOwnChunk (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& chunk)
{
    const auto state = hosting::hostingOf (plugin).withOwnChunk (saveState (plugin), chunk);

    if (state)
        restoreState (plugin, *state);

    return state.has_value();
}

struct Case
{
    const char* name;
    bool originalCircuit;
    std::array<float, 8> values; // width, range, gain, separation, low, high, mono, headroom
};

std::ostream& operator<< (std::ostream& out, const Case& c) { return out << c.name; }

const Case cases[] = {
    { "Circuit245FHeadroomOn", false, { 100.0f, 630.0f, 6.5f, 6.0f, 2.0f, 9.0f, 0.0f, 1.0f } },
    { "Circuit245FHeadroomOffExtremes", false, { 100.0f, 630.0f, 10.0f, 10.0f, 0.0f, 10.0f, 0.0f, 0.0f } },
    { "Circuit245FMono", false, { 100.0f, 630.0f, 4.0f, 8.0f, 3.0f, 7.5f, 1.0f, 1.0f } },
    { "OriginalCircuit", true, { 125.0f, 900.0f, 3.5f, 8.0f, 3.0f, 7.5f, 0.0f, 1.0f } },
    { "OriginalCircuitExtremes", true, { 150.0f, 1400.0f, 10.0f, 8.0f, 3.0f, 7.5f, 0.0f, 1.0f } },
};

constexpr double sampleRate = 48000.0;
constexpr int lengthInSamples = 6000;

/** Noise, louder than full scale now and then, in both channels. */
juce::AudioBuffer<float> noise()
{
    std::mt19937 random (11);
    std::uniform_real_distribution<float> uniform (-1.5f, 1.5f);
    juce::AudioBuffer<float> input (2, lengthInSamples);

    for (int channel = 0; channel < 2; ++channel)
        for (int n = 0; n < lengthInSamples; ++n)
            input.setSample (channel, n, uniform (random));

    return input;
}

/** The input through the instance in blocks of `blockSize`, with the host's
    bypass engaged over the middle third when asked. */
juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, int blockSize, bool bypassMiddle)
{
    auto audio = noise();
    juce::MidiBuffer midi;
    auto* bypass = plugin.getBypassParameter();

    for (int start = 0; start < lengthInSamples; start += blockSize)
    {
        const auto count = std::min (blockSize, lengthInSamples - start);
        const auto bypassed = bypassMiddle && start >= lengthInSamples / 3 && start < 2 * lengthInSamples / 3;
        bypass->setValue (bypassed ? 1.0f : 0.0f);
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, count);
        plugin.processBlock (block, midi);
    }

    return audio;
}

/** The first sample at which two renders differ in any bit, or -1. */
int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int n = 0; n < lengthInSamples; ++n)
        for (int channel = 0; channel < 2; ++channel)
            if (std::memcmp (a.getReadPointer (channel, n), b.getReadPointer (channel, n), sizeof (float)) != 0)
                return n;

    return -1;
}

class Lv2AgainstVst3 : public testing::TestWithParam<Case>
{
};

TEST_P (Lv2AgainstVst3, SameSamplesAndLatencyAtEveryBlockSizeAndThroughBypass)
{
    const auto& c = GetParam();
    const auto chunk = stateChunk (c.originalCircuit, c.values);

    for (const auto blockSize : { 1, 7, 64, 512 })
        for (const auto bypassMiddle : { false, true })
        {
            SCOPED_TRACE (testing::Message() << "blocks of " << blockSize << (bypassMiddle ? ", bypassed over the middle third" : ""));
            auto vst3 = load (Format::vst3, sampleRate, blockSize);
            auto lv2 = load (Format::lv2, sampleRate, blockSize);
            ASSERT_NE (vst3, nullptr);
            ASSERT_NE (lv2, nullptr);

            for (auto* plugin : { vst3.get(), lv2.get() })
            {
                ASSERT_TRUE (restoreOwnChunk (*plugin, chunk));
                hosting::hostingOf (*plugin).prepareForPlayback (*plugin, sampleRate, blockSize);
            }

            // The LV2 has run on silence while it prepared, for the restored
            // settings to be in force: the VST3 runs on the same, so that a
            // switch on at preparation (mono) has glided in both.
            hosting::settle (*vst3, sampleRate, blockSize);

            EXPECT_GT (vst3->getLatencySamples(), 0);
            EXPECT_EQ (lv2->getLatencySamples(), vst3->getLatencySamples());

            const auto fromVst3 = render (*vst3, blockSize, bypassMiddle);
            const auto fromLv2 = render (*lv2, blockSize, bypassMiddle);
            const auto differs = firstDifference (fromVst3, fromLv2);
            ASSERT_EQ (differs, -1) << "sample " << differs << ": VST3 " << fromVst3.getSample (0, differs) << " | "
                                    << fromVst3.getSample (1, differs) << ", LV2 " << fromLv2.getSample (0, differs) << " | "
                                    << fromLv2.getSample (1, differs);
        }
}

INSTANTIATE_TEST_SUITE_P (Settings, Lv2AgainstVst3, testing::ValuesIn (cases),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

// A project saved in one format opens in the other as it was saved: the
// plug-in's own chunk is the same bytes in both, and each restores the other's.
TEST (Lv2, EachFormatRestoresTheOthersSavedState)
{
    for (const auto& c : cases)
        for (const auto from : { Format::vst3, Format::lv2 })
        {
            const auto to = from == Format::vst3 ? Format::lv2 : Format::vst3;
            SCOPED_TRACE (testing::Message() << c.name << (from == Format::vst3 ? ", VST3 to LV2" : ", LV2 to VST3"));
            auto saver = load (from, sampleRate, 512);
            auto opener = load (to, sampleRate, 512);
            ASSERT_NE (saver, nullptr);
            ASSERT_NE (opener, nullptr);

            ASSERT_TRUE (restoreOwnChunk (*saver, stateChunk (c.originalCircuit, c.values)));
            const auto saved = ownChunkOf (*saver);
            ASSERT_GT (saved.getSize(), 0u);
            ASSERT_TRUE (restoreOwnChunk (*opener, saved));
            EXPECT_EQ (ownChunkOf (*opener), saved);
        }
}

// What an LV2 host hands back from a damaged or foreign session: the
// instance keeps the state it had, as the VST3 does.
TEST (Lv2, AStateThatIsNotThePluginsChangesNothing)
{
    juce::XmlElement foreign ("SOME_OTHER_PLUGIN");
    foreign.setAttribute ("circuitRevision", 1);
    juce::MemoryBlock foreignChunk;
    juce::AudioProcessor::copyXmlToBinary (foreign, foreignChunk);

    auto damaged = stateChunk (true, cases[3].values);
    damaged.setSize (damaged.getSize() / 2);

    const std::pair<const char*, juce::MemoryBlock> unusable[] = {
        { "another plug-in's chunk", foreignChunk },
        { "a chunk cut in half", damaged },
        { "no chunk at all", juce::MemoryBlock() },
        { "text that is no chunk", juce::MemoryBlock ("not a state", 11) },
    };

    for (const auto format : { Format::vst3, Format::lv2 })
        for (const auto& [what, chunk] : unusable)
        {
            SCOPED_TRACE (testing::Message() << what << (format == Format::lv2 ? " (LV2)" : " (VST3)"));
            auto plugin = load (format, sampleRate, 512);
            ASSERT_NE (plugin, nullptr);
            ASSERT_TRUE (restoreOwnChunk (*plugin, stateChunk (false, cases[0].values)));
            const auto before = ownChunkOf (*plugin);

            ASSERT_TRUE (restoreOwnChunk (*plugin, chunk));
            EXPECT_EQ (ownChunkOf (*plugin), before);
        }
}

} // namespace
} // namespace coriel::test
