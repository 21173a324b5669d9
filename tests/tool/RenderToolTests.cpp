// coriel-render end to end: the built tool hosting the built bundle, fed WAV
// files written here and judged by what it writes back.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "SingleBin.h"
#include "../ShellRun.h"
#include "../host/HostSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <set>
#include <tuple>
#include <vector>

namespace coriel::test
{
namespace
{

//==============================================================================
// Audio files

struct Wav
{
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    int bits = 0;
};

/** Noise with a sine on top, different in each channel; the same every run. */
juce::AudioBuffer<float> testSignal (int channels, double rate, double seconds)
{
    juce::AudioBuffer<float> audio (channels, (int) (rate * seconds));
    juce::Random random (channels);

    for (int channel = 0; channel < channels; ++channel)
        for (int n = 0; n < audio.getNumSamples(); ++n)
            audio.setSample (channel, n, 0.3f * (random.nextFloat() - 0.5f)
                                         + 0.4f * std::sin (0.05f * (float) n * (float) (channel + 1)));

    return audio;
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits)
{
    file.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        new juce::FileOutputStream (file), rate, (unsigned) audio.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

Wav readWav (const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr)
        return {};

    Wav wav { juce::AudioBuffer<float> ((int) reader->numChannels, (int) reader->lengthInSamples), reader->sampleRate, (int) reader->bitsPerSample };
    reader->read (&wav.audio, 0, wav.audio.getNumSamples(), 0, true, true);
    return wav;
}

/** The first `length` samples of `b` equal `a` bit for bit, and the rest of `b` is silent. */
void expectSameThenSilent (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int offset = 0)
{
    ASSERT_EQ (b.getNumChannels(), 2);
    ASSERT_GE (b.getNumSamples(), a.getNumSamples() + offset);

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto source = juce::jmin (channel, a.getNumChannels() - 1);

        for (int n = 0; n < b.getNumSamples(); ++n)
        {
            const auto index = n - offset;
            const auto expected = index >= 0 && index < a.getNumSamples() ? a.getSample (source, index) : 0.0f;
            ASSERT_EQ (b.getSample (channel, n), expected) << "channel " << channel << ", sample " << n;
        }
    }
}

/** The same samples, the LV2's render being shorter by the VST3's tail. */
void expectSameRender (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    const auto length = std::min (a.getNumSamples(), b.getNumSamples());
    ASSERT_GT (length, 0);
    ASSERT_EQ (a.getNumChannels(), b.getNumChannels());

    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        for (int n = 0; n < length; ++n)
            ASSERT_EQ (a.getSample (channel, n), b.getSample (channel, n)) << "channel " << channel << ", sample " << n;
}

/** A RIFF file's bytes, to be damaged in place. */
struct RiffBytes
{
    juce::MemoryBlock bytes;

    char* at (size_t offset) { return static_cast<char*> (bytes.getData()) + offset; }

    /** Where chunk `id` starts (its name), walking the chunks after "WAVE". */
    size_t chunk (const char* id)
    {
        for (size_t offset = 12; offset + 8 <= bytes.getSize();)
        {
            if (std::memcmp (at (offset), id, 4) == 0)
                return offset;

            offset += 8 + ((juce::ByteOrder::littleEndianInt (at (offset + 4)) + 1u) & ~1u);
        }

        ADD_FAILURE() << "no " << id << " chunk";
        return 0;
    }

    void name (size_t offset, const char* id) { std::memcpy (at (offset), id, 4); }
    void put32 (size_t offset, juce::uint32 value) { value = juce::ByteOrder::swapIfBigEndian (value); std::memcpy (at (offset), &value, 4); }
    void put64 (size_t offset, juce::uint64 value) { value = juce::ByteOrder::swapIfBigEndian (value); std::memcpy (at (offset), &value, 8); }
};

//==============================================================================
// Running the tool

/** Runs the tool in `folder` with a shell command line's arguments; `prefix`
    runs before it in the same shell (e.g. a ulimit). */
ShellRun runTool (const juce::File& folder, const juce::String& arguments, const juce::String& prefix = {})
{
    return runInShell ("cd '" + folder.getFullPathName() + "' && " + prefix + " exec '" CORIEL_RENDER_TOOL "' " + arguments);
}

class RenderTool : public testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("coriel-render-test");
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    /** A run that must succeed. */
    ShellRun render (const juce::String& arguments)
    {
        auto result = runTool (folder, arguments);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        return result;
    }

    juce::File folder;
};

//==============================================================================
// The plug-in's state, as a fresh instance of the bundle restores it from a preset

std::unique_ptr<juce::XmlElement> chunkFromPreset (const juce::File& preset)
{
    auto plugin = loadBundle();
    juce::MemoryBlock data;

    if (plugin == nullptr || ! preset.loadFileAsData (data))
        return nullptr;

    struct LoadPreset final : juce::ExtensionsVisitor
    {
        explicit LoadPreset (const juce::MemoryBlock& p) : preset (p) {}
        void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (preset); }
        const juce::MemoryBlock& preset;
        bool loaded = false;
    } visitor (data);

    plugin->getExtensions (visitor);

    if (! visitor.loaded)
        return nullptr;

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    const auto component = componentState (state);
    return juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
}

double savedValue (const juce::XmlElement& chunk, const juce::String& id)
{
    for (auto* parameter : chunk.getChildWithTagNameIterator ("PARAM"))
        if (parameter->getStringAttribute ("id") == id)
            return parameter->getDoubleAttribute ("value");

    return std::nan ("");
}

//==============================================================================
// The report

/** The cells of the report.md table row that starts with `name`. */
juce::StringArray reportRow (const juce::String& report, const juce::String& name)
{
    for (const auto& line : juce::StringArray::fromLines (report))
    {
        auto cells = juce::StringArray::fromTokens (line, "|", {});
        cells.trim();
        cells.removeEmptyStrings();

        if (line.startsWith ("|") && cells.size() > 1 && cells[0] == name)
            return cells;
    }

    return {};
}

struct Levels
{
    double peak[4] {}, squares[4] {};
    double lr = 0.0, ll = 0.0, rr = 0.0;
};

/** Left, right, mid and side measured straight from the samples. */
Levels measure (const juce::AudioBuffer<float>& audio)
{
    Levels levels;

    for (int n = 0; n < audio.getNumSamples(); ++n)
    {
        const double l = audio.getSample (0, n), r = audio.getSample (1, n);
        const double values[] = { l, r, 0.5 * (l + r), 0.5 * (l - r) };

        for (int i = 0; i < 4; ++i)
        {
            levels.peak[i] = std::max (levels.peak[i], std::abs (values[i]));
            levels.squares[i] += values[i] * values[i];
        }

        levels.lr += l * r;
        levels.ll += l * l;
        levels.rr += r * r;
    }

    return levels;
}

double decibels (double gain)
{
    return 20.0 * std::log10 (gain);
}

//==============================================================================
TEST_F (RenderTool, OriginalCircuitAtWidthZeroGivesTheInputBackExactly)
{
    const auto input = testSignal (2, 44100.0, 1.5);
    writeWav (file ("in.wav"), input, 44100.0, 24);
    const auto source = readWav (file ("in.wav")).audio;

    render ("in.wav out.wav --circuit original --set width=0 --block 300");
    render ("in.wav kept.wav --circuit original --set width=0 --block 300 --keep-latency");

    const auto out = readWav (file ("out.wav")), kept = readWav (file ("kept.wav"));
    EXPECT_EQ (out.bits, 32);
    EXPECT_EQ (out.rate, 44100.0);
    expectSameThenSilent (source, out.audio);

    // Keeping the latency delays the same output by it, and lengthens it as much.
    const auto latency = kept.audio.getNumSamples() - out.audio.getNumSamples();
    EXPECT_GT (latency, 0);
    expectSameThenSilent (source, kept.audio, latency);
}

TEST_F (RenderTool, BypassGivesTheInputBack)
{
    const auto input = testSignal (2, 48000.0, 1.0);
    writeWav (file ("in.wav"), input, 48000.0, 32);

    render ("in.wav out.wav --bypass");

    expectSameThenSilent (input, readWav (file ("out.wav")).audio);
}

#ifdef CORIEL_LV2_BUNDLE_PATH
/** The LV2 bundle as --plugin names it. */
juce::String throughTheLv2() { return " --plugin '" CORIEL_LV2_BUNDLE_PATH "'"; }

/** An older copy of the plug-in installed where LV2 hosts look, under the
    same URI, which cannot even start (its module is gone): hosts on lilv
    keep the first copy of a plug-in they read, so only a host that reads the
    bundle asked for alone renders through that one. */
void installBrokenCopy (const juce::File& home)
{
    const auto copy = home.getChildFile (".lv2/installed.lv2");
    ASSERT_TRUE (juce::File (CORIEL_LV2_BUNDLE_PATH).copyDirectoryTo (copy));

    for (const auto& module : copy.findChildFiles (juce::File::findFiles, false, "*.so"))
        ASSERT_TRUE (module.deleteFile());
}

// The options a render takes, through the LV2 as through the VST3: the
// host's bypass keeps the latency (the input comes back as it was, or with
// the latency kept, late by it), a circuit chosen through the state, single
// settings, presets saved by either format, blocks of any size; the same
// samples either way, with a broken copy of the plug-in installed in the
// home the LV2 hosts read.
TEST_F (RenderTool, EachOptionDoesTheSameThroughEitherFormat)
{
    const auto input = testSignal (2, 48000.0, 1.0);
    writeWav (file ("in.wav"), input, 48000.0, 32);
    const juce::String home = "HOME='" + folder.getFullPathName() + "'";
    installBrokenCopy (folder);

    // A preset of each format, of settings other than the defaults.
    render ("in.wav discard.wav --set gain=6 --set headroom=off --save-state saved.vstpreset");
    const auto saved = runTool (folder, "in.wav discard.wav --set width=130 --set range=900 --circuit original --save-state saved.ttl" + throughTheLv2(), home);
    ASSERT_EQ (saved.exitCode, 0) << saved.output;

    for (const auto* options : { "--bypass", "--bypass --keep-latency --block 300", "--circuit original --keep-latency --block 77", "--block 4096",
                                 "--set range=800 --set headroom=off --set gain=7.5", "--preset saved.vstpreset", "--preset saved.ttl --block 64" })
    {
        SCOPED_TRACE (options);
        const auto vst3 = runTool (folder, juce::String ("in.wav vst3.wav ") + options, home);
        const auto lv2 = runTool (folder, juce::String ("in.wav lv2.wav ") + options + throughTheLv2(), home);
        ASSERT_EQ (vst3.exitCode, 0) << vst3.output;
        ASSERT_EQ (lv2.exitCode, 0) << lv2.output;
        // The LV2 reports no tail (the format has none), so its render ends
        // where the VST3's tail of 0.05 s begins.
        const auto throughVst3 = readWav (file ("vst3.wav")).audio, throughLv2 = readWav (file ("lv2.wav")).audio;
        ASSERT_EQ (throughLv2.getNumSamples(), throughVst3.getNumSamples() - 2400);
        ASSERT_NO_FATAL_FAILURE (expectSameRender (throughLv2, throughVst3));
        ASSERT_TRUE (file ("lv2.wav").moveFileTo (file (juce::String (options).replaceCharacters (" -=.", "____") + ".wav")));
    }

    const auto bypassed = readWav (file ("__bypass.wav")).audio, kept = readWav (file ("__bypass___keep_latency___block_300.wav")).audio;
    expectSameThenSilent (input, bypassed);
    const auto latency = kept.getNumSamples() - bypassed.getNumSamples();
    EXPECT_GT (latency, 0);
    expectSameThenSilent (input, kept, latency);

    // Each setting and preset took: none renders what the defaults do.
    const auto defaults = readWav (file ("__block_4096.wav")).audio;
    for (const auto* changed : { "__set_range_800___set_headroom_off___set_gain_7_5.wav", "__preset_saved_vstpreset.wav", "__preset_saved_ttl___block_64.wav" })
    {
        SCOPED_TRACE (changed);
        const auto rendered = readWav (file (changed)).audio;
        ASSERT_EQ (rendered.getNumSamples(), defaults.getNumSamples());
        float largest = 0.0f;
        for (int channel = 0; channel < 2; ++channel)
            for (int n = 0; n < rendered.getNumSamples(); ++n)
                largest = std::max (largest, std::abs (rendered.getSample (channel, n) - defaults.getSample (channel, n)));
        EXPECT_GT (largest, 1.0e-3f);
    }
}

//==============================================================================
// Presets: the settings saved are those rendered, a preset the plug-in takes
// renders as it did, and a damaged one is refused

bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    const auto length = std::min (a.getNumSamples(), b.getNumSamples());

    for (int channel = 0; channel < std::min (a.getNumChannels(), b.getNumChannels()); ++channel)
        for (int n = 0; n < length; ++n)
            if (! juce::exactlyEqual (a.getSample (channel, n), b.getSample (channel, n)))
                return false;

    return length > 0;
}

// Each format's --save-state after --set saves the values rendered (an LV2
// plug-in takes its ports' values only as it starts), and the preset, loaded
// into either format, renders exactly what the settings did.
TEST_F (RenderTool, SavedStateHoldsTheSettingsRenderedThroughEitherFormat)
{
    writeWav (file ("in.wav"), testSignal (2, 48000.0, 0.25), 48000.0, 32);
    render ("in.wav defaults.wav");
    render ("in.wav set-vst3.wav --set gain=6 --set separation=45 --set headroom=off --save-state saved.vstpreset");
    // Through the LV2, --set takes the port's plain number: 4.5 is 45 %.
    render ("in.wav set-lv2.wav --set gain=6 --set separation=4.5 --set headroom=off --save-state saved.ttl" + throughTheLv2());

    const auto setVst3 = readWav (file ("set-vst3.wav")).audio, setLv2 = readWav (file ("set-lv2.wav")).audio;
    ASSERT_FALSE (sameSamples (setVst3, readWav (file ("defaults.wav")).audio)) << "the settings change nothing";
    expectSameRender (setVst3, setLv2);

    for (const auto* preset : { "saved.vstpreset", "saved.ttl" })
    {
        SCOPED_TRACE (preset);
        ASSERT_EQ (render (juce::String ("in.wav vst3.wav --preset ") + preset).exitCode, 0);
        ASSERT_EQ (render (juce::String ("in.wav lv2.wav --preset ") + preset + throughTheLv2()).exitCode, 0);
        expectSameRender (setVst3, readWav (file ("vst3.wav")).audio);
        expectSameRender (setLv2, readWav (file ("lv2.wav")).audio);
    }
}

// A preset of the very settings an instance has changes nothing in it, and
// is still taken: a new instance's own state, saved by either format.
TEST_F (RenderTool, APresetOfTheSettingsAnInstanceHasIsTaken)
{
    writeWav (file ("in.wav"), testSignal (2, 48000.0, 0.25), 48000.0, 32);
    render ("in.wav defaults-vst3.wav --save-state defaults.vstpreset");
    render ("in.wav defaults-lv2.wav --save-state defaults.ttl" + throughTheLv2());

    for (const auto* preset : { "defaults.vstpreset", "defaults.ttl" })
    {
        SCOPED_TRACE (preset);
        ASSERT_EQ (render (juce::String ("in.wav vst3.wav --preset ") + preset).exitCode, 0);
        ASSERT_EQ (render (juce::String ("in.wav lv2.wav --preset ") + preset + throughTheLv2()).exitCode, 0);
        expectSameRender (readWav (file ("defaults-vst3.wav")).audio, readWav (file ("vst3.wav")).audio);
        expectSameRender (readWav (file ("defaults-lv2.wav")).audio, readWav (file ("lv2.wav")).audio);
    }
}

/** A preset file's bytes, to be damaged in place. */
struct PresetBytes
{
    juce::MemoryBlock bytes;

    char* at (size_t offset) { return static_cast<char*> (bytes.getData()) + offset; }
    juce::String text() const { return bytes.toString(); }
    void setText (const juce::String& text) { bytes = juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()); }

    // A .vstpreset: the chunk list's offset at byte 40, then "List", a
    // count and an entry of 20 bytes per chunk (ID, offset, size); the
    // plug-in's chunk (the framework's binary XML) is the "Comp" chunk.
    size_t list() { return (size_t) juce::ByteOrder::littleEndianInt64 (at (40)); }
    size_t entry (const char* id)
    {
        for (size_t n = 0; n < juce::ByteOrder::littleEndianInt (at (list() + 4)); ++n)
            if (std::memcmp (at (list() + 8 + 20 * n), id, 4) == 0)
                return list() + 8 + 20 * n;

        ADD_FAILURE() << "no " << id << " chunk";
        return 0;
    }
    size_t component() { return (size_t) juce::ByteOrder::littleEndianInt64 (at (entry ("Comp") + 4)); }

    void put32 (size_t offset, juce::uint32 value) { value = juce::ByteOrder::swapIfBigEndian (value); std::memcpy (at (offset), &value, 4); }
    void put64 (size_t offset, juce::uint64 value) { value = juce::ByteOrder::swapIfBigEndian (value); std::memcpy (at (offset), &value, 8); }

    // An LV2 preset: the plug-in's chunk in the framework's base64 text
    // ("<byte count>.<digits>"), between quotes after the state's key.
    juce::Range<int> stateText()
    {
        const auto all = text();
        const auto start = all.indexOf (":StateString> \"") + 15;
        return { start, all.indexOfChar (start, '"') };
    }

    void replaceStateText (const juce::String& replacement)
    {
        const auto where = stateText();
        setText (text().replaceSection (where.getStart(), where.getLength(), replacement));
    }

    /** The state text's chunk decoded, its XML text edited and encoded
        again with the length it now has. */
    void editChunk (const std::function<juce::String (const juce::String&)>& edit)
    {
        juce::MemoryBlock chunk;
        const auto where = stateText();
        ASSERT_TRUE (chunk.fromBase64Encoding (text().substring (where.getStart(), where.getEnd())));
        const auto* head = static_cast<const char*> (chunk.getData());
        const auto edited = edit (juce::String::fromUTF8 (head + 8, (int) juce::ByteOrder::littleEndianInt (head + 4)));

        juce::MemoryOutputStream changed;
        changed.writeInt ((int) juce::ByteOrder::littleEndianInt (head));
        changed.writeInt ((int) edited.getNumBytesAsUTF8());
        changed.write (edited.toRawUTF8(), edited.getNumBytesAsUTF8());
        changed.writeByte (0);
        replaceStateText (changed.getMemoryBlock().toBase64Encoding());
    }
};

#if defined(__SANITIZE_ADDRESS__)
 #define CORIEL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define CORIEL_ADDRESS_SANITIZER 1
 #endif
#endif

/** Keeps a run's allocations within a gigabyte: by its address space, or in
    a build under the address sanitizer (whose shadow memory alone reserves
    terabytes of it) by the sanitizer's own limit on one allocation. */
#ifdef CORIEL_ADDRESS_SANITIZER
constexpr auto withinAGigabyte = "ASAN_OPTIONS=\"$ASAN_OPTIONS:max_allocation_size_mb=1000\"";
#else
constexpr auto withinAGigabyte = "ulimit -v 1000000 &&";
#endif

struct DamagedPreset
{
    const char* name;                          // the damaged copy; its extension, its format
    std::function<void (PresetBytes&)> damage; // done to a copy of saved.<extension>
    const char* message;                       // after the file's path, through its own format
};

// A damaged preset, or one of another plug-in, through either format: one
// line naming the file, exit code 1, no output left behind, and never more
// memory than a gigabyte (a forged size once had the renderer allocate what
// it claimed).
TEST_F (RenderTool, ADamagedPresetIsRefusedWithOneLineAndLeavesNoFile)
{
    const auto forgedSize = [] (const char* id, bool offset, juce::uint64 value) {
        return [=] (PresetBytes& preset) { preset.put64 (preset.entry (id) + (offset ? 4 : 12), value); };
    };
    const auto overChunkText = [] (const char* with) {
        return [=] (PresetBytes& preset) { std::memcpy (preset.at (preset.component() + 8 + 40), with, std::strlen (with)); };
    };
    const auto renamed = [] (const char* from, const char* to) {
        return [=] (PresetBytes& preset) { preset.setText (preset.text().replace (from, to)); };
    };
    const auto renamedInBinary = [] (const char* from, const char* to) { // of the same length
        return [=] (PresetBytes& preset) {
            int renames = 0;
            for (size_t offset = 0; offset + std::strlen (from) <= preset.bytes.getSize(); ++offset)
                if (std::memcmp (preset.at (offset), from, std::strlen (from)) == 0 && ++renames)
                    std::memcpy (preset.at (offset), to, std::strlen (to));
            EXPECT_EQ (renames, 2) << from;
        };
    };

    const DamagedPreset cases[] = {
        { "cut-short.vstpreset", [] (PresetBytes& preset) { preset.bytes.setSize (preset.bytes.getSize() / 2); }, "is damaged: it states its chunk list at byte" },
        { "comp-size.vstpreset", forgedSize ("Comp", false, 0x7fffffffffffffffull), "is damaged: its chunk 1 ('Comp') claims 9223372036854775807 bytes at byte 48" },
        { "comp-offset.vstpreset", forgedSize ("Comp", true, (juce::uint64) -5), "is damaged: its chunk 1 ('Comp') claims" },
        { "cont-offset.vstpreset", forgedSize ("Cont", true, 1ull << 40), "is damaged: its chunk 2 ('Cont') claims" },
        { "count.vstpreset", [] (PresetBytes& preset) { preset.put32 (preset.list() + 4, 1000); }, "is damaged: its chunk list claims 1000 chunks, the file holds 2" },
        // Refused by the plug-in, which says nothing: the text's stated
        // length cut to 5 bytes, junk in the text, another plug-in's tag.
        { "text-length.vstpreset", [] (PresetBytes& preset) { preset.put32 (preset.component() + 4, 5); }, "was not taken by TOLV Coriel Stereo" },
        { "junk-in-text.vstpreset", overChunkText ("\xff\xfe\x01<?junk?>\x80\x80"), "was not taken by TOLV Coriel Stereo" },
        { "other-tag.vstpreset", renamedInBinary ("TOLV_CORIEL_STEREO", "OTHER_EFFECT_STATE"), "was not taken by TOLV Coriel Stereo" },
        { "other-plugin.vstpreset", // as another plug-in on the same framework saves one
          [=] (PresetBytes& preset) {
              *preset.at (8) = *preset.at (8) == 'A' ? 'B' : 'A'; // its class ID
              renamedInBinary ("TOLV_CORIEL_STEREO", "OTHER_EFFECT_STATE") (preset);
          },
          "is not a preset for TOLV Coriel Stereo" },
        { "junk.vstpreset", [] (PresetBytes& preset) { preset.setText (juce::String::repeatedString ("no preset ", 50)); }, "is not a VST3 preset" },
        { "cut-short.ttl", [] (PresetBytes& preset) { preset.bytes.setSize (preset.bytes.getSize() / 2); }, "is damaged: it is not well-formed Turtle" },
        { "junk-appended.ttl", [] (PresetBytes& preset) { preset.bytes.append ("\x01junk ] .\n", 10); }, "is damaged: it is not well-formed Turtle" },
        { "huge-count.ttl", [] (PresetBytes& preset) { preset.replaceStateText ("999999999." + preset.text().fromFirstOccurrenceOf (":StateString> \"", false, false).fromFirstOccurrenceOf (".", false, false).upToFirstOccurrenceOf ("\"", false, false)); },
          "is damaged: its state text is not of the form the plug-in writes" },
        { "negative-count.ttl", [] (PresetBytes& preset) { preset.replaceStateText ("-5." + preset.text().fromFirstOccurrenceOf (":StateString> \"", false, false).fromFirstOccurrenceOf (".", false, false).upToFirstOccurrenceOf ("\"", false, false)); },
          "is damaged: its state text is not of the form the plug-in writes" },
        { "undeclared-prefix.ttl", renamed ("lv2:symbol \"gain\"", "lvr:symbol \"gain\""), "is damaged: it is not well-formed Turtle" },
        { "not-a-preset.ttl", renamed ("a pset:Preset", "a pset:Bank"), "is not an LV2 preset" },
        { "other-plugin.ttl", // as another plug-in on the same framework saves one
          [] (PresetBytes& preset) {
              preset.editChunk ([] (const juce::String& xml) { return xml.replace ("TOLV_CORIEL_STEREO", "OTHER_EFFECT"); });
              preset.setText (preset.text().replace ("https://tolvaudiolab.com/plugins/coriel-stereo", "https://tolvaudiolab.com/plugins/another"));
          },
          "is not a preset for TOLV Coriel Stereo" },
        // Refused by the plug-in (its port values, which the host sets, alone
        // would have rendered): an instruction inside the XML, another tag.
        { "instruction.ttl", [] (PresetBytes& preset) { preset.editChunk ([] (const juce::String& xml) { return xml.replace ("<PARAM", "<?PARAM"); }); },
          "was not taken by TOLV Coriel Stereo" },
        { "other-tag.ttl", [] (PresetBytes& preset) { preset.editChunk ([] (const juce::String& xml) { return xml.replace ("TOLV_CORIEL_STEREO", "OTHER_EFFECT"); }); },
          "was not taken by TOLV Coriel Stereo" },
    };

    writeWav (file ("in.wav"), testSignal (2, 48000.0, 0.25), 48000.0, 32);
    render ("in.wav made.wav --set gain=6 --set headroom=off --save-state saved.vstpreset");
    render ("in.wav made.wav --set gain=6 --set headroom=off --save-state saved.ttl" + throughTheLv2());
    ASSERT_TRUE (file ("made.wav").deleteFile());

    for (const auto& c : cases)
    {
        PresetBytes preset;
        const auto damaged = file (c.name);
        ASSERT_TRUE (file ("saved").withFileExtension (damaged.getFileExtension()).loadFileAsData (preset.bytes));
        c.damage (preset);
        ASSERT_TRUE (damaged.replaceWithData (preset.bytes.getData(), preset.bytes.getSize()));
    }

    const auto before = folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no);
    size_t runs = 0;

    for (const auto& c : cases)
    {
        const auto path = file (c.name).getFullPathName();
        const auto ownFormat = juce::String (c.name).endsWith (".ttl") ? throughTheLv2() : juce::String();

        for (const auto& plugin : { juce::String(), throughTheLv2() })
        {
            const auto arguments = "in.wav out.wav --preset '" + path + "'" + plugin;
            const auto result = runTool (folder, arguments, withinAGigabyte);
            const auto lines = juce::StringArray::fromLines (result.output.trimEnd());
            ++runs;

            EXPECT_EQ (result.exitCode, 1) << arguments << "\n" << result.output;
            EXPECT_EQ (lines.size(), 1) << arguments << "\n" << result.output;
            EXPECT_TRUE (lines[0].startsWith ("coriel-render: " + path + " ")) << arguments << "\n" << result.output;

            if (plugin == ownFormat)
            {
                EXPECT_TRUE (lines[0].contains (c.message)) << arguments << "\n" << result.output;
            }

            EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no), before)
                << arguments << " left a file behind";
            file ("out.wav").deleteFile(); // so that the next case is judged alone
        }
    }

    EXPECT_EQ (runs, 2 * std::size (cases));
}
#endif

TEST_F (RenderTool, SettingsReachThePluginAndTravelInItsPreset)
{
    writeWav (file ("mono.wav"), testSignal (1, 48000.0, 1.0), 48000.0, 16);

    render ("mono.wav set.wav --circuit original --set range=800 --set separation=45 --set headroom=off --save-state saved.vstpreset");
    render ("mono.wav preset.wav --preset saved.vstpreset");

    const auto chunk = chunkFromPreset (file ("saved.vstpreset"));
    ASSERT_NE (chunk, nullptr);
    EXPECT_EQ (chunk->getIntAttribute ("circuitRevision"), 1);
    EXPECT_NEAR (savedValue (*chunk, "range"), 800.0, 1.0e-3);
    EXPECT_NEAR (savedValue (*chunk, "separation"), 4.5, 1.0e-6);
    EXPECT_EQ (savedValue (*chunk, "headroom"), 0.0);

    // A mono input comes out stereo, with an image; the preset renders the same.
    const auto set = readWav (file ("set.wav")).audio, preset = readWav (file ("preset.wav")).audio;
    ASSERT_EQ (set.getNumChannels(), 2);
    juce::AudioBuffer<float> side (1, set.getNumSamples());
    side.copyFrom (0, 0, set, 0, 0, set.getNumSamples());
    side.addFrom (0, 0, set, 1, 0, set.getNumSamples(), -1.0f);
    EXPECT_GT (side.getRMSLevel (0, 0, side.getNumSamples()), 0.01f);
    expectSameThenSilent (set, preset);
}

TEST_F (RenderTool, DemoReportDrawsEveryPictureAndMeasuresTheOutput)
{
    render ("--report report --keep-latency");

    std::vector<std::tuple<const char*, int, int>> pictures {
        { "phase-difference.png", 960, 480 }, { "magnitudes.png", 960, 480 }, { "goniometer.png", 480, 480 },
        { "correlation.png", 960, 320 },
    };

   #if JUCE_LINUX
    pictures.emplace_back ("editor.png", 740, 330);
   #else
    // The editor is read back from an X server; elsewhere the report says why there is no picture.
    EXPECT_FALSE (file ("report").getChildFile ("editor.png").exists());
    EXPECT_TRUE (file ("report/report.md").loadFileAsString().contains ("No picture: the editor picture is read back from an X server"));
   #endif

    for (const auto& [name, width, height] : pictures)
    {
        const auto image = juce::ImageFileFormat::loadFrom (file ("report").getChildFile (name));
        ASSERT_TRUE (image.isValid()) << name;
        EXPECT_EQ (image.getWidth(), width) << name;
        EXPECT_EQ (image.getHeight(), height) << name;
        std::set<juce::uint32> colours;
        for (int y = 0; y < height; y += 4)
            for (int x = 0; x < width; x += 4)
                colours.insert (image.getPixelAt (x, y).getARGB());
        EXPECT_GT (colours.size(), 16u) << name << " looks blank";
    }

    const auto report = file ("report/report.md").loadFileAsString();
    const auto output = readWav (file ("report/output.wav")).audio;
    const auto input = readWav (file ("report/input.wav")).audio;
    const auto levels = measure (output);
    const char* names[] = { "Left", "Right", "Mid", "Side" };

    for (int i = 0; i < 4; ++i)
    {
        const auto row = reportRow (report, names[i]);
        ASSERT_EQ (row.size(), 3) << names[i];
        EXPECT_NEAR (row[1].getDoubleValue(), decibels (levels.peak[i]), 0.006) << names[i];
        EXPECT_NEAR (row[2].getDoubleValue(), decibels (std::sqrt (levels.squares[i] / output.getNumSamples())), 0.006) << names[i];
    }

    const auto correlation = report.fromFirstOccurrenceOf ("whole output: **", false, false).getDoubleValue();
    EXPECT_NEAR (correlation, levels.lr / std::sqrt (levels.ll * levels.rr), 0.0006);

    // The latency kept and the tail make up the difference between output and input.
    const auto latency = reportRow (report, "Latency")[1].getIntValue();
    const auto tail = reportRow (report, "Tail")[1].getIntValue();
    EXPECT_GT (latency, 0);
    EXPECT_EQ (output.getNumSamples(), input.getNumSamples() + latency + tail);
}

//==============================================================================
// The sweep

/** The rows of report.md's figures table, whose header starts with `control`. */
std::vector<juce::StringArray> figureRows (const juce::String& report, const juce::String& control)
{
    std::vector<juce::StringArray> rows;
    bool inTable = false;

    for (const auto& line : juce::StringArray::fromLines (report))
    {
        auto cells = juce::StringArray::fromTokens (line, "|", {});
        cells.trim();
        cells.removeEmptyStrings();

        if (! line.startsWith ("|"))
            inTable = false;
        else if (cells[0] == control)
            inTable = true;
        else if (inTable && ! line.startsWith ("|---"))
            rows.push_back (cells);
    }

    return rows;
}

/** "312 Hz, 2.41 kHz" as frequencies in Hz; "none" as none. */
std::vector<double> frequenciesIn (const juce::String& cell)
{
    std::vector<double> frequencies;

    for (const auto& text : juce::StringArray::fromTokens (cell, ",", {}))
        if (text.trim() != "none")
            frequencies.push_back (text.getDoubleValue() * (text.contains ("kHz") ? 1000.0 : 1.0));

    return frequencies;
}

/** Phase of left minus right at `frequency`, in degrees, of a rendered impulse response. */
double phaseDifference (const juce::AudioBuffer<float>& response, double frequency, double rate)
{
    const auto length = (size_t) response.getNumSamples();
    const auto left = render::transformAt (response.getReadPointer (0), length, frequency, rate);
    const auto right = render::transformAt (response.getReadPointer (1), length, frequency, rate);
    return juce::radiansToDegrees (std::arg (left * std::conj (right)));
}

double wrapped (double degrees)
{
    return std::remainder (degrees, 360.0);
}

void expectSweepPictures (const juce::File& folder)
{
    for (const auto& [name, height] : { std::pair { "phase-difference.png", 480 }, std::pair { "magnitudes.png", 800 } })
    {
        const auto image = juce::ImageFileFormat::loadFrom (folder.getChildFile (name));
        ASSERT_TRUE (image.isValid()) << folder.getFileName() << "/" << name;
        EXPECT_EQ (image.getWidth(), 960) << name;
        EXPECT_EQ (image.getHeight(), height) << name;
        std::set<juce::uint32> colours;
        for (int y = 0; y < height; y += 2)
            for (int x = 0; x < 960; x += 2)
                colours.insert (image.getPixelAt (x, y).getARGB());
        EXPECT_GT (colours.size(), 32u) << folder.getFileName() << "/" << name << " looks blank";
    }
}

TEST_F (RenderTool, SweepDrawsEverySettingAndItsFiguresAgreeWithADirectRender)
{
    render ("--sweep low --steps 3 --report low");
    render ("--sweep mono --report mono");
    expectSweepPictures (file ("low"));
    expectSweepPictures (file ("mono"));

    // A continuous control: three settings from one end of its travel to the other.
    const auto low = figureRows (file ("low/report.md").loadFileAsString(), "Low Dimension");
    ASSERT_EQ (low.size(), 3u);
    EXPECT_LT (low[0][0].getDoubleValue(), low[1][0].getDoubleValue());
    EXPECT_LT (low[1][0].getDoubleValue(), low[2][0].getDoubleValue());

    // The middle setting, rendered the ordinary way: the pink noise the sweep
    // kept, and an impulse, whose phase difference is read here at every
    // frequency the sweep reports.
    const auto middle = low[1];
    ASSERT_EQ (middle.size(), 5);
    render ("low/pink-noise.wav noise-out.wav --set 'low=" + middle[0] + "'");
    const auto levels = measure (readWav (file ("noise-out.wav")).audio);
    EXPECT_NEAR (middle[4].getDoubleValue(), levels.lr / std::sqrt (levels.ll * levels.rr), 0.002);

    const double rate = 48000.0;
    juce::AudioBuffer<float> impulse (1, (int) rate);
    impulse.clear();
    impulse.setSample (0, 0, 0.0625f);
    writeWav (file ("impulse.wav"), impulse, rate, 32);
    render ("impulse.wav impulse-out.wav --set 'low=" + middle[0] + "'");
    const auto response = readWav (file ("impulse-out.wav")).audio;
    const double angles[] = { 0.0, 90.0, -90.0 };
    std::vector<double> scan; // the phase difference on a log grid from 20 Hz to 20 kHz
    for (int i = 0; i <= 600; ++i)
        scan.push_back (phaseDifference (response, 20.0 * std::pow (1000.0, i / 600.0), rate));

    size_t reported = 0;

    for (int column = 1; column <= 3; ++column)
    {
        const auto angle = angles[column - 1];
        const auto frequencies = frequenciesIn (middle[column]);
        reported += frequencies.size();

        // Each reported frequency is within 1 % of where the phase difference passes the angle.
        for (auto frequency : frequencies)
        {
            const auto below = wrapped (phaseDifference (response, frequency * 0.99, rate) - angle);
            const auto above = wrapped (phaseDifference (response, frequency * 1.01, rate) - angle);
            EXPECT_TRUE ((below < 0.0) != (above < 0.0) && std::abs (above - below) < 180.0)
                << angle << " degrees reported at " << frequency << " Hz: " << below << " below, " << above << " above";
        }

        // And none is missing: the phase difference passes the angle as
        // often on the grid as the sweep says.
        size_t passes = 0;

        for (size_t i = 1; i < scan.size(); ++i)
        {
            const auto before = wrapped (scan[i - 1] - angle), after = wrapped (scan[i] - angle);
            passes += (before < 0.0) != (after < 0.0) && std::abs (after - before) < 180.0;
        }

        EXPECT_EQ (frequencies.size(), passes) << angle << " degrees";
    }

    EXPECT_GT (reported, 0u);

    // A switch: both positions. Mono folds the side away: no crossings and a
    // correlation of 1, where off spreads the image.
    const auto mono = figureRows (file ("mono/report.md").loadFileAsString(), "Mono");
    ASSERT_EQ (mono.size(), 2u);
    ASSERT_EQ (mono[0].size(), 5);
    ASSERT_EQ (mono[1].size(), 5);
    EXPECT_EQ (mono[0][0], "Off");
    EXPECT_EQ (mono[1][0], "On");
    EXPECT_LT (mono[0][4].getDoubleValue(), 0.9);
    EXPECT_FALSE (frequenciesIn (mono[0][1]).empty() && frequenciesIn (mono[0][2]).empty() && frequenciesIn (mono[0][3]).empty());
    EXPECT_NEAR (mono[1][4].getDoubleValue(), 1.0, 1.0e-3);

    for (int column = 1; column <= 3; ++column)
        EXPECT_EQ (mono[1][column], "none");
}

//==============================================================================
// Bad input: one line on stderr, the exit code, and nothing left behind

struct BadCase
{
    const char* arguments;
    int exitCode;
    const char* message;
    const char* shellPrefix = "";
};

TEST_F (RenderTool, BadInputIsRefusedWithOneLineAndLeavesNoFile)
{
    const BadCase cases[] = {
        { "missing.wav out.wav", 1, "missing.wav: no such file" },
        { "text.wav out.wav", 1, "text.wav is not a WAV file" },
        { "in.wav out.wav --set loudness=3", 2, "unknown parameter 'loudness'; the plug-in has width, range, gain, separation, low, high, mono, headroom" },
        { "in.wav out.wav --set range=2000", 2, "range = 2000 is out of range: from 300 to 1400 Hz" },
        { "in.wav out.wav --set width=-1", 2, "width = -1 is out of range: from 0.0 to 150.0 %" },
        { "in.wav out.wav --set headroom=maybe", 2, "headroom is a switch: on or off" },
        { "in.wav out.wav --plugin text.wav", 1, "text.wav is not a VST3 effect" },
        { "in.wav out.wav --plugin nowhere.vst3", 1, "no plug-in at" },
        { "in.wav in.wav", 2, "add --force to overwrite it" },
        { "in.wav missing/out.wav", 1, "cannot write" },
        { "in.wav out.wav", 1, "cannot write /", "ulimit -f 64 &&" },
        { "in.wav out.wav --bits 20", 2, "--bits takes 16, 24 or 32" },
        { "in.wav out.wav --circuit newest", 2, "--circuit takes original or 245f" },
        { "in.wav out.wav --loud", 2, "unknown option --loud" },
        { "in.wav", 2, "no output: give OUT.wav or --report DIR" },
        { "--sweep loudness --report r", 2, "unknown parameter 'loudness'; the plug-in has width, range, gain" },
        { "--sweep low --steps 1 --report r", 2, "--steps takes a whole number from 2 to 12, not '1'" },
        { "--sweep low --steps 13 --report r", 2, "--steps takes a whole number from 2 to 12, not '13'" },
        { "--sweep width --report r", 2, "width makes no difference to TOLV Coriel Stereo (245F phase network) with these settings" },
        { "--sweep low --report r --circuit original", 2, "low makes no difference to TOLV Coriel Stereo (original circuit)" },
        { "--sweep low", 2, "--sweep needs --report DIR" },
        { "in.wav --sweep low --report r", 2, "--sweep renders no audio" },
        { "in.wav out.wav --steps 3", 2, "--steps goes with --sweep ID" },
        { "smpl.wav out.wav", 1, "smpl.wav is damaged: its 'smpl' chunk claims 1248607393 bytes, the file holds" },
        { "fmt0.wav out.wav", 1, "fmt0.wav is damaged: its 'fmt ' chunk claims 0 bytes, less than the 16 its fields take" },
        { "rate-forged.wav out.wav", 1, "rate-forged.wav has a sample rate of 838909824 Hz; rendering takes 8000 to 768000 Hz" },
        { "rate-low.wav out.wav", 1, "rate-low.wav has a sample rate of 7999 Hz; rendering takes 8000 to 768000 Hz" },
        // The command line's own forms: a value missing at the end, each
        // repetition checked, a value after '=' checked the same, and what
        // only looks like a file name.
        { "in.wav out.wav --block", 2, "--block needs a value" },
        { "in.wav out.wav --bits 16 --bits 20", 2, "--bits takes 16, 24 or 32, not '20'" },
        { "in.wav out.wav --block=0", 2, "--block takes a whole number from 1 to 16384, not '0'" },
        { "in.wav out.wav --bypass=maybe", 2, "--bypass" },
        { "in.wav -- out.wav", 2, "unknown option --" },
        { "-5 out.wav", 2, "unknown option -5" },
    };

    writeWav (file ("in.wav"), testSignal (2, 48000.0, 2.0), 48000.0, 24);
    file ("text.wav").replaceWithText ("not audio\n");

    // A sampler chunk whose size claims 1.2 GB in a file of 576 kB: the
    // framework's reader would allocate and walk all of it.
    juce::MemoryBlock forged;
    ASSERT_TRUE (file ("in.wav").loadFileAsData (forged));
    const char samplerChunk[] = { 's', 'm', 'p', 'l', '\xa1', '\x3c', '\x6c', '\x4a', 0, 0, 0, 0 };
    forged.insert (samplerChunk, sizeof (samplerChunk), 12);
    ASSERT_TRUE (file ("smpl.wav").replaceWithData (forged.getData(), forged.getSize()));

    // A format chunk that claims 0 bytes with its 16 bytes of fields after it,
    // the rate field reading 838,909,824 Hz: the framework's reader takes the
    // fields, then reads them again as the next chunk, whose forged size ends
    // the walk before the samples. That leaves no samples but the plug-in's
    // tail, 336 MB of it at that rate. And the rate alone, forged or too low,
    // in an intact file.
    const std::tuple<const char*, juce::uint32, juce::uint32> formats[] = {
        { "fmt0.wav", 0, 838909824u }, { "rate-forged.wav", 16, 838909824u }, { "rate-low.wav", 16, 7999u },
    };

    for (const auto& [name, formatBytes, rate] : formats)
    {
        RiffBytes riff;
        ASSERT_TRUE (file ("in.wav").loadFileAsData (riff.bytes));
        const auto format = riff.chunk ("fmt ");
        ASSERT_EQ (juce::ByteOrder::littleEndianInt (riff.at (format + 4)), 16u) << "in.wav's format chunk is not the plain one";
        riff.put32 (format + 4, formatBytes);
        riff.put32 (format + 12, rate);
        ASSERT_TRUE (file (name).replaceWithData (riff.bytes.getData(), riff.bytes.getSize()));
    }

    const auto before = folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no);
    const auto inputBytes = file ("in.wav").getSize();

    for (const auto& c : cases)
    {
        const auto result = runTool (folder, c.arguments, c.shellPrefix);
        const auto lines = juce::StringArray::fromLines (result.output.trimEnd());

        EXPECT_EQ (result.exitCode, c.exitCode) << c.arguments << "\n" << result.output;
        EXPECT_EQ (lines.size(), 1) << c.arguments << "\n" << result.output;
        EXPECT_TRUE (lines[0].startsWith ("coriel-render: ")) << c.arguments << "\n" << result.output;
        EXPECT_TRUE (result.output.contains (c.message)) << c.arguments << "\n" << result.output;

        const auto after = folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no);
        EXPECT_EQ (after, before) << c.arguments << " left a file behind";
        EXPECT_EQ (file ("in.wav").getSize(), inputBytes) << c.arguments;
    }
}

//==============================================================================
// The command line described

using OptionList = std::vector<std::pair<juce::String, juce::String>>;  // names and value, text

/** The options --help lists under "options:", each text's wrapped lines joined. */
OptionList helpOptions (const juce::String& help)
{
    OptionList options;
    bool inList = false;

    for (const auto& line : juce::StringArray::fromLines (help))
    {
        if (line == "options:")
            inList = true;
        else if (inList && line.trim().isEmpty())
            break;
        else if (inList && line.startsWith ("  -"))
            options.emplace_back (line.substring (2).upToFirstOccurrenceOf ("  ", false, false),
                                  line.substring (2).fromFirstOccurrenceOf ("  ", false, false).trim());
        else if (inList && ! options.empty())
            options.back().second << " " << line.trim();
    }

    return options;
}

/** The README's option table (header "| option | what |"): the first cell
    without its code quotes, markdown's escaped bars as bars. */
OptionList readmeOptions (const juce::String& readme)
{
    OptionList options;
    bool inTable = false;

    for (const auto& line : juce::StringArray::fromLines (readme))
    {
        if (line == "| option | what |")
            inTable = true;
        else if (inTable && ! line.startsWith ("|"))
            break;
        else if (inTable && ! line.startsWith ("|---"))
        {
            auto cells = juce::StringArray::fromTokens (line.replace ("\\|", "\x01"), "|", {});
            cells.removeRange (0, 1);  // before the first bar
            cells.trim();
            cells.removeEmptyStrings();

            for (auto& cell : cells)
                cell = cell.replace ("\x01", "|");

            if (cells.size() == 2 && cells[0].startsWith ("`") && cells[0].endsWith ("`"))
                options.emplace_back (cells[0].substring (1, cells[0].length() - 1), cells[1]);
            else
                options.emplace_back (line, "(not an option row)");
        }
    }

    return options;
}

TEST_F (RenderTool, HelpListsEveryOptionAndTheReadmeTableIsThatListWordForWord)
{
    const auto help = runTool (folder, "--help");
    EXPECT_EQ (help.exitCode, 0);

    const auto listed = helpOptions (help.output);
    const auto table = readmeOptions (juce::File (CORIEL_README).loadFileAsString());

    // Every option the tool takes is listed, with a text.
    juce::StringArray names;
    for (const auto& [name, text] : listed)
    {
        names.add (name);
        EXPECT_TRUE (text.isNotEmpty()) << name;
    }

    for (const auto* option : { "--plugin PATH", "--set ID=VALUE", "--circuit original|245f", "--preset FILE", "--save-state FILE",
                                "--bypass", "--block N", "--rate HZ", "--bits 16|24|32", "--keep-latency", "--report DIR", "--sweep ID",
                                "--steps N", "--demo", "--force", "-h, --help", "--version" })
        EXPECT_TRUE (names.contains (option)) << option << " is not in --help:\n" << help.output;

    // The README's table: the same rows in the same order, each text the same.
    EXPECT_EQ (table.size(), listed.size()) << "README rows: " << table.size() << ", --help options: " << listed.size();

    for (size_t i = 0; i < std::max (table.size(), listed.size()); ++i)
    {
        const auto readmeRow = i < table.size() ? table[i] : std::pair<juce::String, juce::String> { "(none)", {} };
        const auto helpRow = i < listed.size() ? listed[i] : std::pair<juce::String, juce::String> { "(none)", {} };
        EXPECT_EQ (readmeRow.first, helpRow.first) << "row " << i + 1;
        EXPECT_EQ (readmeRow.second, helpRow.second) << "row " << i + 1 << ": " << helpRow.first;
    }
}

TEST_F (RenderTool, VersionNamesTheToolAndThePluginItWouldHost)
{
    const auto description = describeBundle();
    ASSERT_TRUE (description.has_value());
    EXPECT_EQ (description->version, CORIEL_VERSION);  // the bundle carries the project's version

    const auto bundle = bundleFile().getFullPathName();
    const auto pluginLine = description->name + " " + description->version + " by " + description->manufacturerName + " (" + bundle + ")";

    for (const auto* arguments : { "--version", "--plugin '" CORIEL_BUNDLE_PATH "' --version" })
    {
        const auto result = runTool (folder, arguments);
        EXPECT_EQ (result.exitCode, 0) << arguments << "\n" << result.output;
        EXPECT_EQ (result.output.trimEnd(), "coriel-render " CORIEL_VERSION "\n" + pluginLine) << arguments;
    }

    // With no bundle to read, the tool's own line still comes, then the failure.
    const auto missing = runTool (folder, "--version --plugin nowhere.vst3 2>/dev/null");
    EXPECT_EQ (missing.exitCode, 1);
    EXPECT_EQ (missing.output.trimEnd(), "coriel-render " CORIEL_VERSION);
}

TEST_F (RenderTool, APluginThatThrowsEndsTheRunWithOneLine)
{
   #ifndef CORIEL_THROWING_BUNDLES
    GTEST_SKIP() << "the throwing stand-in bundles are built in the Linux layout only";
   #else
    const std::pair<const char*, const char*> cases[] = {
        { "throws-std.vst3", "coriel-render: stopped by an unexpected error: this module's entry point gave up on two lines" },
        { "throws-other.vst3", "coriel-render: stopped by an unexpected error that says nothing about itself" },
    };

    writeWav (file ("in.wav"), testSignal (2, 48000.0, 0.5), 48000.0, 24);
    const auto before = folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no);

    for (const auto& [bundle, message] : cases)
    {
        const auto plugin = juce::String ("--plugin '" CORIEL_THROWING_BUNDLES "/") + bundle + "'";

        for (const auto& arguments : { "in.wav out.wav " + plugin, "--sweep low --report r " + plugin, "--version " + plugin + " >/dev/null" })
        {
            const auto result = runTool (folder, arguments);
            EXPECT_EQ (result.exitCode, 1) << arguments << "\n" << result.output;
            EXPECT_EQ (result.output.trimEnd(), juce::String (message)) << arguments;
        }
    }

    EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no), before)
        << "a run stopped by the plug-in left a file behind";
   #endif
}

struct DamagedCase
{
    const char* damage;
    std::function<void (RiffBytes&)> edit;
    int held;          // sample frames the damaged file still holds
    const char* note;  // the line on stderr; empty for none
};

TEST_F (RenderTool, DamagedWavRendersWhatTheFileHolds)
{
    // One second of 24-bit stereo at 48 kHz: 6 bytes a frame.
    constexpr int frames = 48000, frameBytes = 6;
    const DamagedCase cases[] = {
        { "cut short (a recorder that stopped mid-take), inside a frame",
          [] (RiffBytes& riff) { riff.bytes.setSize (riff.chunk ("data") + 8 + 12000 * frameBytes + 5); },
          12000, "is cut short: its header claims 1.00 s, the file holds 0.25 s; rendering what it holds" },
        { "data size forged to 3 h 6 min",
          [] (RiffBytes& riff) { riff.put32 (riff.chunk ("data") + 4, 11160u * frames * frameBytes); },
          frames, "is cut short: its header claims 11160.00 s, the file holds 1.00 s; rendering what it holds" },
        { "data size zero, the samples following",
          [] (RiffBytes& riff) { riff.put32 (riff.chunk ("data") + 4, 0); },
          0, "" },
        { "RF64 data size past 4 GB",
          [] (RiffBytes& riff)
          {
              // The 64-bit sizes live in the ds64 chunk that replaces the
              // writer's placeholder; the 32-bit fields then read 0xffffffff.
              const auto data = riff.chunk ("data"), junk = riff.chunk ("JUNK");
              ASSERT_GE (juce::ByteOrder::littleEndianInt (riff.at (junk + 4)), 28u);
              riff.name (0, "RF64");
              riff.put32 (4, 0xffffffffu);
              riff.name (junk, "ds64");
              riff.put64 (junk + 8, (1ull << 33) + 1024);
              riff.put64 (junk + 16, 1ull << 33);
              riff.put64 (junk + 24, (1ull << 33) / frameBytes);
              riff.put32 (data + 4, 0xffffffffu);
          },
          frames, "is cut short: its header claims 29826.16 s, the file holds 1.00 s; rendering what it holds" },
    };

    writeWav (file ("in.wav"), testSignal (2, 48000.0, 1.0), 48000.0, 24);
    ASSERT_EQ (readWav (file ("in.wav")).audio.getNumSamples(), frames);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.damage);

        for (const auto* name : { "damaged.wav", "intact.wav", "expected.wav", "out.wav", "notes.txt" })
            file (name).deleteFile();

        RiffBytes riff;
        ASSERT_TRUE (file ("in.wav").loadFileAsData (riff.bytes));
        c.edit (riff);
        ASSERT_TRUE (file ("damaged.wav").replaceWithData (riff.bytes.getData(), riff.bytes.getSize()));

        // What the tool makes of an intact file holding the same sample bytes.
        RiffBytes intact;
        ASSERT_TRUE (file ("in.wav").loadFileAsData (intact.bytes));
        const auto data = intact.chunk ("data");
        intact.bytes.setSize (data + 8 + (size_t) (c.held * frameBytes));
        intact.put32 (data + 4, (juce::uint32) (c.held * frameBytes));
        intact.put32 (4, (juce::uint32) intact.bytes.getSize() - 8);
        ASSERT_TRUE (file ("intact.wav").replaceWithData (intact.bytes.getData(), intact.bytes.getSize()));
        ASSERT_EQ (readWav (file ("intact.wav")).audio.getNumSamples(), c.held);
        render ("intact.wav expected.wav");

        // The file-size limit stops a tool that would render hours of silence.
        const auto result = runTool (folder, "damaged.wav out.wav 2>notes.txt", "ulimit -f 20000 &&");
        const auto notes = juce::StringArray::fromLines (file ("notes.txt").loadFileAsString().trimEnd());

        EXPECT_EQ (result.exitCode, 0) << result.output << notes.joinIntoString ("\n");
        EXPECT_TRUE (result.output.startsWith ("wrote ")) << result.output;

        if (*c.note == 0)
        {
            EXPECT_TRUE (notes.joinIntoString ("").isEmpty()) << notes.joinIntoString ("\n");
        }
        else
        {
            EXPECT_EQ (notes.size(), 1) << notes.joinIntoString ("\n");
            EXPECT_TRUE (notes[0].startsWith ("coriel-render: " + file ("damaged.wav").getFullPathName())) << notes[0];
            EXPECT_TRUE (notes[0].contains (c.note)) << notes[0];
        }

        const auto out = readWav (file ("out.wav")).audio, expected = readWav (file ("expected.wav")).audio;
        EXPECT_EQ (out.getNumSamples(), expected.getNumSamples());

        if (out.getNumSamples() == expected.getNumSamples())
            expectSameThenSilent (expected, out);
    }
}

} // namespace
} // namespace coriel::test
