// A fixed corpus of host sessions, run through this build's bundle as a DAW
// runs it, each session's output written to a file sample for sample. The
// same program built for another architecture must write the same bytes.
//
//   coriel_corpus_host sessions FOLDER   every session's output, FOLDER/<name>.f32
//   coriel_corpus_host list              the file each session writes, one a line
//   coriel_corpus_host inputs FOLDER     the WAV files the renderer's cases read
//   coriel_corpus_host compare A B       two outputs (.f32 or .wav), sample by sample
//
// What the sessions put the plug-in through, in every combination of three
// starting settings, the block sizes 1, 7, 64 and 512 and the rates 44.1, 48
// and 96 kHz: full-scale and 4x over-driven noise, chirps over the whole
// band, all eight parameters automated along ramps and jumped between their
// ends, bypass in and out, circuit changeovers both ways, silence with
// denormal dust, and a burst of NaN and infinite samples with the recovery
// after it.
//
// Every input is made with integer arithmetic and single IEEE additions and
// multiplications, never the C library's mathematical functions, so the
// inputs cannot differ between the builds being compared.

#include "StateSupport.h"
#include "Vst3BundleSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <vector>

namespace coriel::test
{
namespace
{

/** xorshift64*: white noise from integers alone. */
class Noise
{
public:
    explicit Noise (std::uint64_t seed) : state (seed | 1u) {}

    /** Uniform in [-1, 1): the top 32 bits as a signed fraction, exact in float. */
    float next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        const auto top = (std::int32_t) (std::uint32_t) ((state * 2685821657736338717ull) >> 32);
        return (float) top * (1.0f / 2147483648.0f);
    }

private:
    std::uint64_t state;
};

/** A rising chirp from 20 Hz to 0.45 of the rate, repeating every `period`
    samples: a phase accumulator into a parabolic sine, additions and
    multiplications only. */
class Chirp
{
public:
    Chirp (double sampleRate, int period) : rate (sampleRate), length (period) {}

    float next()
    {
        const double progress = (double) (position++ % length) / (double) length;
        const double frequency = 20.0 + progress * (0.45 * rate - 20.0);
        phase += frequency / rate;
        phase -= (double) (std::int64_t) phase;
        // 8 x (1 - 2x) on each half: a sine's shape, within 6 %.
        const double x = phase < 0.5 ? phase : phase - 0.5;
        const double half = 8.0 * x * (1.0 - 2.0 * x);
        return (float) (phase < 0.5 ? half : -half);
    }

private:
    double rate;
    std::int64_t length;
    std::int64_t position = 0;
    double phase = 0.0;
};

/** The eight parameters' normalised values along a session: each its own
    triangle, of a period of its own, in steps of 1/1024. */
float rampedValue (int parameter, std::int64_t sample, double sampleRate)
{
    const auto period = (std::int64_t) (sampleRate * (0.7 + 0.37 * parameter));
    const auto step = (sample * 2048 / period) % 2048;
    return (float) (step < 1024 ? step : 2048 - step) / 1024.0f;
}

struct Settings
{
    const char* name;
    bool originalCircuit;
    bool monoInput;
    std::array<float, 8> values; // width, range, gain, separation, low, high, mono, headroom
};

// The 245F defaults; the 245F circuit clean and at its extremes; the original
// circuit from a mono track at full width.
const std::array<Settings, 3> startingSettings { {
    { "245f", false, false, { 100.0f, 700.0f, 3.582502841949463f, 5.0f, 5.0f, 5.0f, 0.0f, 1.0f } },
    { "245f-extreme", false, false, { 100.0f, 700.0f, 10.0f, 10.0f, 0.0f, 10.0f, 0.0f, 0.0f } },
    { "original", true, true, { 150.0f, 1400.0f, 3.582502841949463f, 5.0f, 5.0f, 5.0f, 0.0f, 1.0f } },
} };

/** What happens when, as fractions of the session. */
enum class Stage
{
    noise,      // full-scale noise, settings as restored
    automation, // a chirp while every parameter moves along its ramp
    bypass,     // the host's bypass engaged
    silence,    // silence, then denormal dust
    changeover, // the other circuit requested; noise and chirp
    nonFinite,  // a burst of NaN and infinities, then noise
    extremes,   // 4x over-driven noise while every parameter jumps end to end
    returning,  // the first circuit requested again
};

Stage stageAt (std::int64_t sample, std::int64_t length)
{
    const auto percent = sample * 100 / length;
    if (percent < 15) return Stage::noise;
    if (percent < 35) return Stage::automation;
    if (percent < 45) return Stage::bypass;
    if (percent < 50) return Stage::silence;
    if (percent < 62) return Stage::changeover;
    if (percent < 70) return Stage::nonFinite;
    if (percent < 85) return Stage::extremes;
    return Stage::returning;
}

class Session
{
public:
    Session (const Settings& s, int blockSize, double sampleRate, double seconds)
        : settings (s), block (blockSize), rate (sampleRate), length ((std::int64_t) (sampleRate * seconds)),
          chirp (sampleRate, (int) (sampleRate * 1.5))
    {
    }

    juce::String name() const
    {
        return juce::String (settings.name) + "-" + juce::String (block) + "-" + juce::String ((int) rate);
    }

    /** The whole session's output, interleaved left and right; empty if the bundle did not load. */
    std::vector<float> run()
    {
        plugin = loadBundle (rate, block);
        if (plugin == nullptr)
            return {};

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (settings.monoInput ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        plugin->setBusesLayout (layout);
        restore (settings.originalCircuit, settings.values);
        plugin->prepareToPlay (rate, block);

        std::vector<float> output;
        output.reserve ((size_t) length * 2);
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;

        for (std::int64_t start = 0; start < length; start += block)
        {
            const auto count = (int) std::min<std::int64_t> (block, length - start);
            const auto stage = stageAt (start, length);
            steer (stage, start);
            buffer.setSize (2, count, false, false, true);
            fillInput (buffer, stage, start);

            if (stage == Stage::bypass)
                plugin->processBlockBypassed (buffer, midi);
            else
                plugin->processBlock (buffer, midi);

            for (int i = 0; i < count; ++i)
            {
                output.push_back (buffer.getSample (0, i));
                output.push_back (buffer.getSample (1, i));
            }
        }

        plugin->releaseResources();
        plugin.reset();
        return output;
    }

private:
    void restore (bool originalCircuit, const std::array<float, 8>& values) { restoreOwnState (*plugin, originalCircuit, values); }

    void requestCircuit (bool originalCircuit) { test::requestCircuit (*plugin, originalCircuit); }

    /** The host's side of a block: automation every 64 samples at most, and the stage's one-off moves. */
    void steer (Stage stage, std::int64_t start)
    {
        if (stage != lastStage && stage == Stage::changeover)
            requestCircuit (! settings.originalCircuit);
        if (stage != lastStage && stage == Stage::returning)
            requestCircuit (settings.originalCircuit);
        lastStage = stage;

        const auto tick = start / 64;
        if (tick == lastTick)
            return;
        lastTick = tick;

        auto& parameters = plugin->getParameters();
        if (stage == Stage::automation || stage == Stage::changeover)
            for (int p = 0; p < 8; ++p)
                parameters[p]->setValue (rampedValue (p, start, rate));
        else if (stage == Stage::extremes && tick % 16 == 0)
            for (int p = 0; p < 8; ++p)
                parameters[p]->setValue ((float) ((tick / 16 + p) % 2));
    }

    void fillInput (juce::AudioBuffer<float>& buffer, Stage stage, std::int64_t start)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto sample = start + i;
            float left = noise.next(), right = noise.next();
            switch (stage)
            {
                case Stage::automation:
                    left = right = chirp.next();
                    break;
                case Stage::silence:
                    left = (sample * 100 / length < 48) ? 0.0f : left * 1.0e-39f;
                    right = (sample * 100 / length < 48) ? 0.0f : right * 1.0e-39f;
                    break;
                case Stage::changeover:
                    left = 0.5f * left + 0.5f * chirp.next();
                    break;
                case Stage::nonFinite:
                    if (sample < burstEnd (start))
                    {
                        left = (sample % 3 == 0) ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
                        right = (sample % 2 == 0) ? -std::numeric_limits<float>::infinity() : left;
                    }
                    break;
                case Stage::extremes:
                    left *= 4.0f;
                    right *= 4.0f;
                    break;
                case Stage::noise:
                case Stage::bypass:
                case Stage::returning:
                    break;
            }
            buffer.setSample (0, i, left);
            buffer.setSample (1, i, right);
        }
    }

    /** The burst: the stage's first 12 samples. */
    std::int64_t burstEnd (std::int64_t start)
    {
        if (burstStart < 0)
            burstStart = start;
        return burstStart + 12;
    }

    const Settings& settings;
    int block;
    double rate;
    std::int64_t length;
    Noise noise { 0x5eed0f5a3e5a3e5aull };
    Chirp chirp;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    Stage lastStage = Stage::noise;
    std::int64_t lastTick = -1;
    std::int64_t burstStart = -1;
};

/** Shorter sessions for the smallest blocks: each call costs the VST3 layer's round trip. */
double secondsFor (int block)
{
    switch (block)
    {
        case 1: return 1.5;
        case 7: return 4.0;
        case 64: return 15.0;
        default: return 40.0;
    }
}

bool writeRaw (const juce::File& file, const std::vector<float>& samples)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    // Little-endian floats, as both architectures hold them in memory.
    return out.openedOk() && out.write (samples.data(), samples.size() * sizeof (float));
}

/** Calls `visit` with each session of the corpus. */
template <typename Visit>
void forEachSession (Visit&& visit)
{
    for (const auto& settings : startingSettings)
        for (int block : { 1, 7, 64, 512 })
            for (double rate : { 44100.0, 48000.0, 96000.0 })
            {
                Session session (settings, block, rate, secondsFor (block));
                visit (session);
            }
}

int listSessions()
{
    forEachSession ([] (const Session& session) { std::cout << session.name() << ".f32\n"; });
    return 0;
}

int renderSessions (const juce::File& folder)
{
    int failures = 0;
    forEachSession ([&] (Session& session)
    {
        const auto output = session.run();
        const auto file = folder.getChildFile (session.name() + ".f32");
        if (output.empty() || ! writeRaw (file, output))
        {
            std::cerr << "corpus: " << session.name() << ": the bundle did not load or the output was not written\n";
            ++failures;
        }
    });
    return failures == 0 ? 0 : 1;
}

/** The renderer's inputs: WAV files of 32-bit float, read alike by every build. */
bool writeWav (const juce::File& file, double rate, int channels, double seconds, float level, bool withChirp)
{
    Noise noise (0xc0ffee11u + (std::uint64_t) rate);
    Chirp chirp (rate, (int) (rate * 7.0));
    const auto length = (int) (rate * seconds);
    juce::AudioBuffer<float> audio (channels, length);
    for (int i = 0; i < length; ++i)
    {
        const float tone = withChirp ? chirp.next() : 0.0f;
        for (int c = 0; c < channels; ++c)
            audio.setSample (c, i, level * (withChirp ? 0.5f * noise.next() + 0.5f * tone : noise.next()));
    }

    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;
    // 32 bits in a WAV file: IEEE floats, each sample as generated.
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), rate, (unsigned) channels, 32, {}, 0));
    if (writer != nullptr)
        stream.release();
    return writer != nullptr && writer->writeFromAudioSampleBuffer (audio, 0, length);
}

int writeInputs (const juce::File& folder)
{
    const bool written = writeWav (folder.getChildFile ("noise-48000.wav"), 48000.0, 2, 150.0, 1.0f, true)
                         && writeWav (folder.getChildFile ("chirp-96000.wav"), 96000.0, 1, 45.0, 0.9f, true)
                         && writeWav (folder.getChildFile ("hot-44100.wav"), 44100.0, 2, 45.0, 4.0f, false);
    if (! written)
        std::cerr << "corpus: the inputs could not be written to " << folder.getFullPathName() << "\n";
    return written ? 0 : 1;
}

/** An output's samples in file order: a .f32 file's floats, or a WAV file's
    frames, channel after channel within each. Empty if it cannot be read. */
std::vector<float> readOutput (const juce::File& file)
{
    std::vector<float> samples;
    if (file.hasFileExtension ("f32"))
    {
        juce::MemoryBlock bytes;
        if (file.loadFileAsData (bytes))
        {
            samples.resize (bytes.getSize() / sizeof (float));
            std::memcpy (samples.data(), bytes.getData(), samples.size() * sizeof (float));
        }
        return samples;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return samples;
    const auto channels = (int) reader->numChannels;
    juce::AudioBuffer<float> audio (channels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < channels; ++c)
            samples.push_back (audio.getSample (c, i));
    return samples;
}

/** Two outputs agree where every sample has the same bits, or is a NaN in
    both: which NaN an operation makes is the processor's own choice (x86's
    default NaN has its sign bit set, Arm's does not), never our arithmetic's,
    and nothing downstream can tell one NaN from another. Prints one line. */
int compareOutputs (const juce::File& expected, const juce::File& actual)
{
    const auto a = readOutput (expected), b = readOutput (actual);
    if (a.empty() || a.size() != b.size())
    {
        std::cout << "DIFFERS in length: " << a.size() << " and " << b.size() << " samples\n";
        return 1;
    }

    std::int64_t differing = 0, nanPatterns = 0, first = -1;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (std::memcmp (&a[i], &b[i], sizeof (float)) == 0)
            continue;
        if (std::isnan (a[i]) && std::isnan (b[i]))
        {
            ++nanPatterns;
            continue;
        }
        if (differing++ == 0)
            first = (std::int64_t) i;
    }

    if (differing > 0)
    {
        const auto shown = [] (float x) { return juce::String::formatted ("%.9g", (double) x); };
        std::cout << "DIFFERS in " << differing << " of " << a.size() << " samples, the first at " << first << ": "
                  << shown (a[(size_t) first]) << " and " << shown (b[(size_t) first]) << "\n";
        return 1;
    }
    std::cout << "same in value; " << nanPatterns << " NaN samples differ in sign or payload only\n";
    return 0;
}

} // namespace
} // namespace coriel::test

int main (int argc, char** argv)
{
    const juce::String mode = argc >= 3 ? argv[1] : "";
    const bool valid = (argc == 3 && (mode == "sessions" || mode == "inputs")) || (argc == 4 && mode == "compare")
                    || (argc == 2 && juce::String (argv[1]) == "list");
    if (! valid)
    {
        std::cerr << "usage: coriel_corpus_host sessions|inputs FOLDER, compare A B, or list\n";
        return 2;
    }

    if (argc == 2)
        return coriel::test::listSessions();

    juce::ScopedJuceInitialiser_GUI framework;
    const auto here = juce::File::getCurrentWorkingDirectory();
    if (mode == "compare")
        return coriel::test::compareOutputs (here.getChildFile (argv[2]), here.getChildFile (argv[3]));

    const auto folder = here.getChildFile (argv[2]);
    folder.createDirectory();
    return mode == "sessions" ? coriel::test::renderSessions (folder) : coriel::test::writeInputs (folder);
}
