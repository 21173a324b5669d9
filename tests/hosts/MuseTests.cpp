// MusE (Debian 12: 4.1), a JACK host that hosts LV2 alone, on the built LV2:
// it opens a song written here, with the plug-in on the song's output, its
// controls set and its panel shown (the song's own settings, as a saved song
// has them), and plays a WAV file through it. The panel must show, pixel for
// pixel, what coriel-render pictures of the plug-in with the same settings on
// the same display, and what MusE plays out must equal coriel-render's
// render of the same file and settings through the same bundle, with the
// latency kept: MusE compensates no plug-in's latency on its outputs, so
// its output is late by the plug-in's latency.
//
// MusE renders only in real time, through JACK: its outputs are recorded
// with jack_rec (as 32-bit integers) while JACK's transport plays, so the
// record starts at a moment no one chose. The song's track also plays,
// with no plug-in, into a second output recorded alongside; the file starts
// with silence, so its first sound in that output marks, to the sample,
// where the song began in the record. The render is held to the record from
// there.

#include "ShellCommand.h"
#include "RenderComparison.h"
#include "shell/ParameterTable.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace coriel::test
{
namespace
{

constexpr int sampleRate = 48000;
/** The input: silence, then a second of noise quiet enough that no output
    sample reaches full scale, where the recorder's integers clip. */
constexpr int silentStart = sampleRate / 10, inputLength = silentStart + sampleRate;
constexpr float noisePeak = 0.25f;

/** The plug-in's settings in the parameter table's order (its ports'
    order): all but Mono off their defaults (Mono would fade out the side the
    circuit makes), so that a control MusE left alone shows on the panel and
    in the sound. */
constexpr std::array<float, numParameters> settings { 120.0f, 800.0f, 5.0f, 3.5f, 6.0f, 7.5f, 0.0f, 0.0f };

/** The song's two outputs: the plug-in on the first, the dry track alone on the second. */
const juce::String pluginOutput = "Out 1", dryOutput = "Out 2";

/** MusE's JACK port of an output's channel. */
juce::String jackPort (const juce::String& output, int channel) { return "MusE:" + output + "-" + juce::String (channel); }

/** A song as MusE saves one, cut to what this one needs: a stereo wave track
    playing INPUT from the song's start into both outputs at unity gain
    (MusE's volume controller 0 at 1, pan controller 1 at the centre), and
    the plug-in on the first output, its controls set by their port names,
    its panel open. */
const char* const songTemplate = R"(<?xml version="1.0"?>
<muse version="3.3">
  <song>
    <automation>0</automation>
    <cpos>0</cpos>
    <master>0</master>
    <loop>0</loop>
    <record>0</record>
    <sampleRate>RATE</sampleRate>
    <AudioOutput>
      <name>PLUGIN_OUTPUT</name>
      <channels>2</channels>
      <sendMetronome>0</sendMetronome>
      <automation>0</automation>
      <plugin uri="URI" label="NAME" channel="2">
CONTROLS        <on>1</on>
        <gui>0</gui>
        <nativegui>1</nativegui>
        </plugin>
UNITY      </AudioOutput>
    <AudioOutput>
      <name>DRY_OUTPUT</name>
      <channels>2</channels>
      <sendMetronome>0</sendMetronome>
      <automation>0</automation>
UNITY      </AudioOutput>
    <wavetrack>
      <name>Track 1</name>
      <channels>2</channels>
      <automation>0</automation>
UNITY      <part>
        <name>input</name>
        <poslen sample="0" len="LENGTH" />
        <event>
          <poslen sample="0" len="LENGTH" />
          <frame>0</frame>
          <file>INPUT</file>
          </event>
        </part>
      </wavetrack>
    <Route>
      <source name="Track 1"/>
      <dest name="PLUGIN_OUTPUT"/>
      </Route>
    <Route>
      <source name="Track 1"/>
      <dest name="DRY_OUTPUT"/>
      </Route>
    </song>
  </muse>
)";

juce::String song (const juce::File& input)
{
    juce::String controls;
    for (size_t i = 0; i < numParameters; ++i)
        controls << "        <control name=\"" << parameterTable[i].name << "\" val=\"" << settings[i] << "\"/>\n";

    const auto unity = "      <controller id=\"0\" cur=\"1\" color=\"#ff0000\" visible=\"0\">\n        </controller>\n"
                       "      <controller id=\"1\" cur=\"0\" color=\"#ff0000\" visible=\"0\">\n        </controller>\n";

    return juce::String (songTemplate)
        .replace ("PLUGIN_OUTPUT", pluginOutput)
        .replace ("DRY_OUTPUT", dryOutput)
        .replace ("URI", CORIEL_LV2_URI)
        .replace ("NAME", CORIEL_PRODUCT_NAME)
        .replace ("CONTROLS", controls)
        .replace ("UNITY", unity)
        .replace ("RATE", juce::String (sampleRate))
        .replace ("LENGTH", juce::String (inputLength))
        .replace ("INPUT", input.getFullPathName());
}

/** MusE's settings: by default it adds a tiny bias to every sample a wave
    track plays ("denormal protection"), so the plug-in would not be given
    the file's samples (far below the record's step, which could not show
    it); and its start-up tips open a window of their own. */
const char* const museSettings = "<?xml version=\"1.0\"?>\n<muse version=\"3.1\">\n  <configuration>\n"
                                 "    <denormalProtection>0</denormalProtection>\n    <didYouKnow>0</didYouKnow>\n"
                                 "    </configuration>\n  </muse>\n";

/** A sample as jack_rec stores it in a 32-bit integer WAV (libsndfile's
    conversion: scaled by 2^31 in float arithmetic, rounded to nearest, ties
    to even, as lrintf does). Scaling by a power of two is exact, so the
    double product here is the same number. */
std::int32_t asRecorded (float sample) { return (std::int32_t) std::lrint ((double) sample * 2147483648.0); }

/** A 32-bit integer WAV file's samples as stored, channel by channel; empty
    if it is not one. */
std::vector<std::vector<std::int32_t>> readIntegerWav (const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr || reader->bitsPerSample != 32 || reader->usesFloatingPointData)
        return {};

    std::vector<std::vector<std::int32_t>> channels (reader->numChannels, std::vector<std::int32_t> ((size_t) reader->lengthInSamples));
    std::vector<int*> pointers;
    for (auto& channel : channels)
        pointers.push_back (reinterpret_cast<int*> (channel.data()));

    if (! reader->read (pointers.data(), (int) pointers.size(), 0, (int) reader->lengthInSamples, false))
        return {};

    return channels;
}

/** Where two pictures differ: how many pixels, and the first of them. */
struct PictureDifference
{
    int pixels = 0, firstX = -1, firstY = -1;
};

PictureDifference compare (const juce::Image& a, const juce::Image& b)
{
    PictureDifference difference;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB() && difference.pixels++ == 0)
                difference = { 1, x, y };

    return difference;
}

/** What a recorded channel holds from `start` on, against the samples it
    should hold there, as recorded: the count of samples that differ and the
    first of them; before `start` it must be silent. */
struct RecordDifference
{
    int samples = 0, first = -1;
};

RecordDifference compare (const std::vector<std::int32_t>& recorded, int start, const float* expected, int length)
{
    RecordDifference difference;
    const auto differs = [&] (int n)
    {
        if (difference.samples++ == 0)
            difference.first = n;
    };

    for (int n = 0; n < start; ++n)
        if (recorded[(size_t) n] != 0)
            differs (n);

    for (int n = 0; n < length; ++n)
        if (recorded[(size_t) (start + n)] != asRecorded (expected[n]))
            differs (start + n);

    return difference;
}

class Muse : public testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("coriel-muse");
        ASSERT_TRUE (folder.createDirectory());
        // The built bundle alone on MusE's LV2 path (a copy installed
        // elsewhere would be loaded first), beside LV2's own specifications.
        ASSERT_TRUE (folder.getChildFile ("lv2").createDirectory());
        ASSERT_TRUE (juce::File (CORIEL_LV2_BUNDLE_PATH).createSymbolicLink (folder.getChildFile ("lv2/plugin.lv2"), true));
        ASSERT_TRUE (folder.getChildFile ("home/.config/MusE/MusE").createDirectory());
        ASSERT_TRUE (folder.getChildFile ("home/.config/MusE/MusE/MusE-seq.cfg").replaceWithText (museSettings));
    }

    void TearDown() override
    {
        if (! HasFailure())
            folder.deleteRecursively();
        else
            std::cout << "MusE's files are kept in " << folder.getFullPathName() << "\n";
    }

    juce::File folder;
};

TEST_F (Muse, ShowsThePanelAndPlaysWhatCorielRenderRendersLateByTheLatency)
{
    const auto version = runInShell ("exec dpkg-query -W -f='${Version}' muse");
    std::cout << "MusE: " << version.output.trim() << "\n";

    const auto input = folder.getChildFile ("input.wav");
    ASSERT_TRUE (writeNoise (input, sampleRate, inputLength, noisePeak, 41, silentStart));
    ASSERT_TRUE (folder.getChildFile ("song.med").replaceWithText (song (input)));

    // coriel-render's render and picture, on the test display.
    juce::String options;
    for (size_t i = 0; i < numParameters; ++i)
        options << " --set " << parameterTable[i].id << "=" << settings[i];
    const auto expectedFile = folder.getChildFile ("expected.wav"), report = folder.getChildFile ("report");
    const auto rendered = runInShell ("exec env HOME=" + quoted (folder.getFullPathName()) + " " + quoted (CORIEL_RENDER_TOOL) + " "
                                      + quoted (input.getFullPathName()) + " " + quoted (expectedFile.getFullPathName()) + " --plugin "
                                      + quoted (CORIEL_LV2_BUNDLE_PATH) + " --keep-latency --report " + quoted (report.getFullPathName()) + options);
    ASSERT_EQ (rendered.exitCode, 0) << rendered.output;

    // MusE: the panel, then a record long enough for the song to start
    // within the first seconds and end, its latency and all, inside it.
    juce::String ports;
    for (const auto& output : { pluginOutput, dryOutput })
        for (int channel = 0; channel < 2; ++channel)
            ports << " " << quoted (jackPort (output, channel));
    const auto recordSeconds = inputLength / sampleRate + 2;
    const auto session = runInShell ("exec bash " + quoted (CORIEL_MUSE_SESSION_SCRIPT) + " " + quoted (folder.getFullPathName()) + " "
                                     + juce::String (recordSeconds) + " " + quoted (pluginOutput + ": " CORIEL_PRODUCT_NAME) + ports);
    ASSERT_EQ (session.exitCode, 0) << session.output;

    // The panel, as MusE shows it, against coriel-render's picture.
    const auto panel = juce::ImageFileFormat::loadFrom (folder.getChildFile ("panel.png"));
    const auto picture = juce::ImageFileFormat::loadFrom (report.getChildFile ("editor.png"));
    ASSERT_TRUE (picture.isValid()) << "coriel-render drew no editor:\n" << rendered.output;
    ASSERT_TRUE (panel.isValid()) << session.output;
    ASSERT_EQ (panel.getBounds(), picture.getBounds()) << "MusE's panel window is " << panel.getWidth() << " x " << panel.getHeight();
    const auto pixels = compare (panel, picture);
    std::cout << "MusE's panel: " << pixels.pixels << " of " << panel.getWidth() << " x " << panel.getHeight()
              << " pixels differ from coriel-render's picture\n";
    EXPECT_EQ (pixels.pixels, 0) << "first at (" << pixels.firstX << ", " << pixels.firstY << ")";

    // The record: the dry output's first sound marks the song's start.
    const auto record = readIntegerWav (folder.getChildFile ("record.wav"));
    const auto dry = readWav (input);
    auto expected = readWav (expectedFile);
    ASSERT_EQ (record.size(), 4u) << "jack_rec wrote no 32-bit integer WAV of four channels:\n" << session.output;
    const auto recordLength = (int) record[0].size();
    const auto latency = expected.getNumSamples() - dry.getNumSamples();
    ASSERT_GT (latency, 0) << "coriel-render kept no latency";
    ASSERT_LT (expected.getMagnitude (0, expected.getNumSamples()), 1.0f) << "the render reaches full scale, where the record clips";

    int firstSound = recordLength;
    for (int channel = 2; channel < 4; ++channel)
        for (int n = 0; n < firstSound; ++n)
            if (record[(size_t) channel][(size_t) n] != 0)
                firstSound = n;
    const auto songStart = firstSound - silentStart;
    ASSERT_GE (songStart, 0) << "the record began after the song did";
    ASSERT_LE (songStart + expected.getNumSamples(), recordLength) << "the song did not end inside the record";
    std::cout << "The song starts " << songStart << " samples into the record; the plug-in's latency is " << latency << " samples\n";

    // The dry output is the file as it is, from the song's start.
    for (int channel = 0; channel < 2; ++channel)
    {
        const auto difference = compare (record[(size_t) channel + 2], songStart, dry.getReadPointer (channel), dry.getNumSamples());
        EXPECT_EQ (difference.samples, 0) << "the dry output's channel " << channel << " differs from the file from sample " << difference.first;
    }

    // Through the plug-in, from the same start: coriel-render's render with
    // its latency, to the recorder's integer. So the plug-in's output is late
    // by the latency, against the dry output too, which MusE does not delay
    // to line the two up.
    for (int channel = 0; channel < 2; ++channel)
    {
        const auto difference = compare (record[(size_t) channel], songStart, expected.getReadPointer (channel), expected.getNumSamples());
        EXPECT_EQ (difference.samples, 0) << "MusE's output, channel " << channel << ", differs from coriel-render's from sample "
                                          << difference.first << " of the record (the song starts at " << songStart << ")";
    }
    std::cout << "Compared " << 2 * expected.getNumSamples() << " samples through the plug-in and " << 2 * dry.getNumSamples()
              << " of the dry output, from the song's start\n";
    const juce::AudioBuffer<float> expectedAsLongAsDry (expected.getArrayOfWritePointers(), 2, dry.getNumSamples());
    EXPECT_GT (largestChange (expectedAsLongAsDry, dry), 0.01) << "the plug-in left the signal as it was";
}

} // namespace
} // namespace coriel::test
