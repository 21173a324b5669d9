#include "Sources.h"

#include "Failure.h"
#include "Options.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <soxr.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace coriel::render
{
namespace
{

class WavSource final : public Source
{
public:
    WavSource (std::unique_ptr<juce::AudioFormatReader> readerIn, juce::int64 lengthIn, juce::String descriptionIn)
        : reader (std::move (readerIn)), length (lengthIn), description (std::move (descriptionIn))
    {
    }

    int numChannels() const override { return (int) reader->numChannels; }
    double sampleRate() const override { return reader->sampleRate; }
    juce::int64 lengthInSamples() const override { return length; }
    juce::String describe() const override { return description; }

    int read (juce::AudioBuffer<float>& destination, int numSamples) override
    {
        const auto count = (int) juce::jmin ((juce::int64) numSamples, length - position);

        if (count > 0 && ! reader->read (&destination, 0, count, position, true, numChannels() > 1))
            throw Failure ("cannot read " + description + " at sample " + juce::String (position));

        position += juce::jmax (0, count);
        return juce::jmax (0, count);
    }

private:
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 length;
    juce::String description;
    juce::int64 position = 0;
};

class BufferSource final : public Source
{
public:
    BufferSource (juce::AudioBuffer<float> audioIn, double rate, juce::String descriptionIn)
        : audio (std::move (audioIn)), audioRate (rate), description (std::move (descriptionIn))
    {
    }

    int numChannels() const override { return audio.getNumChannels(); }
    double sampleRate() const override { return audioRate; }
    juce::int64 lengthInSamples() const override { return audio.getNumSamples(); }
    juce::String describe() const override { return description; }

    int read (juce::AudioBuffer<float>& destination, int numSamples) override
    {
        const auto count = juce::jmin (numSamples, audio.getNumSamples() - position);

        for (int channel = 0; channel < numChannels(); ++channel)
            destination.copyFrom (channel, 0, audio, channel, position, count);

        position += count;
        return count;
    }

private:
    juce::AudioBuffer<float> audio;
    double audioRate;
    juce::String description;
    int position = 0;
};

/** Sample-rate conversion by libsoxr at its high quality setting, streamed. */
class ResampledSource final : public Source
{
public:
    ResampledSource (std::unique_ptr<Source> sourceIn, double rate)
        : source (std::move (sourceIn)), outputRate (rate), pending (source->numChannels(), chunkSize)
    {
        const auto io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
        const auto quality = soxr_quality_spec (SOXR_HQ, 0);
        soxr_error_t error = nullptr;
        resampler = soxr_create (source->sampleRate(), outputRate, (unsigned) numChannels(), &error, &io, &quality, nullptr);

        if (error != nullptr)
            throw Failure (juce::String ("cannot resample to ") + juce::String (outputRate) + " Hz: " + error);
    }

    ~ResampledSource() override { soxr_delete (resampler); }

    int numChannels() const override { return source->numChannels(); }
    double sampleRate() const override { return outputRate; }

    juce::int64 lengthInSamples() const override
    {
        return juce::roundToInt ((double) source->lengthInSamples() * outputRate / source->sampleRate());
    }

    juce::String describe() const override
    {
        return source->describe() + ", resampled to " + juce::String (outputRate, 0) + " Hz";
    }

    int read (juce::AudioBuffer<float>& destination, int numSamples) override
    {
        int written = 0;

        while (written < numSamples && ! finished)
            written += convert (destination, written, numSamples - written);

        return written;
    }

private:
    static constexpr int chunkSize = 4096;

    /** One step of the converter: feeds it the next chunk (or nothing, at the
        end, to drain it) and takes what it gives back. */
    int convert (juce::AudioBuffer<float>& destination, int offset, int wanted)
    {
        if (pendingCount == pendingUsed && ! sourceEnded)
            refill();

        const float* in[2] = { pending.getReadPointer (0, pendingUsed), pending.getReadPointer (numChannels() - 1, pendingUsed) };
        float* out[2] = { destination.getWritePointer (0, offset), destination.getWritePointer (numChannels() - 1, offset) };
        size_t used = 0, made = 0;
        const auto draining = sourceEnded && pendingUsed == pendingCount;

        if (auto error = soxr_process (resampler, draining ? nullptr : in, (size_t) (pendingCount - pendingUsed), &used,
                                       out, (size_t) wanted, &made))
            throw Failure (juce::String ("resampling failed: ") + error);

        pendingUsed += (int) used;
        finished = draining && made == 0;
        return (int) made;
    }

    void refill()
    {
        pendingCount = source->read (pending, chunkSize);
        pendingUsed = 0;
        sourceEnded = pendingCount < chunkSize;
    }

    std::unique_ptr<Source> source;
    double outputRate;
    soxr_t resampler = nullptr;
    juce::AudioBuffer<float> pending;
    int pendingCount = 0;
    int pendingUsed = 0;
    bool sourceEnded = false;
    bool finished = false;
};

/** How many of the samples a WAV file's header claims the file really holds.
    The framework's reader supplies silence past the end of the file, so a
    recording cut short by a crash, or a forged data size, would otherwise
    render hours of silence. Its memory-mapped reader, which parses the header
    the same way, maps the claimed data clipped to the file: the mapped
    section ends at the last whole sample frame the file holds. */
juce::int64 samplesHeld (const juce::File& file, juce::int64 claimed)
{
    if (claimed <= 0)
        return 0;

    std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped (juce::WavAudioFormat().createMemoryMappedReader (file));

    if (mapped == nullptr || ! mapped->mapEntireFile())
        throw Failure ("cannot read " + file.getFullPathName() + ": its samples cannot be mapped into memory");

    return juce::jlimit ((juce::int64) 0, claimed, mapped->getMappedSection().getEnd());
}

/** The framework's WAV reader takes a metadata chunk's size from its header
    and reads the chunk whole before it reaches the samples: for a sampler,
    cue or broadcast chunk it allocates the claimed size and walks it, so a
    damaged size in a file of a few hundred bytes has it allocate gigabytes
    and loop for minutes. Such a file is refused before the reader sees it:
    the chunks are walked the way the reader walks them, and a chunk that the
    reader reads whole may not claim more than the file holds after it. (The
    samples' own chunk may: that is a file cut short, rendered as far as it
    goes.) Chunks the reader skips are not judged.
    The format chunk is read field by field whatever size it claims, and the
    walk goes on from the end of that size: a chunk claiming less than its 16
    bytes of fields has its fields read from the bytes after it, and those
    bytes read again as the next chunk. It is refused as damaged too. */
void refuseDamagedChunks (const juce::File& file)
{
    static constexpr juce::int64 formatFieldBytes = 16;  // format, channels, rate, bytes a second, frame size, bits

    static const juce::StringArray readWhole { "bext", "smpl", "inst", "INST", "cue ", "axml", "iXML", "LIST", "acid", "Trkn" };

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return; // the reader reports it

    const auto total = in.getTotalLength();
    const auto form = in.readInt();
    const bool rf64 = form == (int) juce::ByteOrder::littleEndianInt ("RF64");

    if (! rf64 && form != (int) juce::ByteOrder::littleEndianInt ("RIFF"))
        return; // not a WAV file: the reader refuses it

    const auto riffEnd = rf64 ? std::numeric_limits<juce::int64>::max() : (juce::int64) (juce::uint32) in.readInt() + in.getPosition();

    if (rf64)
        in.skipNextBytes (4);

    if (in.readInt() != (int) juce::ByteOrder::littleEndianInt ("WAVE"))
        return;

    juce::int64 rf64DataLength = 0;

    if (rf64 && in.readInt() == (int) juce::ByteOrder::littleEndianInt ("ds64"))
    {
        const auto length = (juce::uint32) in.readInt();
        const auto chunkEnd = in.getPosition() + length + (length & 1);
        in.readInt64();
        rf64DataLength = in.readInt64();
        in.setPosition (chunkEnd);
    }

    while (in.getPosition() < riffEnd && ! in.isExhausted())
    {
        char type[4] = {};
        in.read (type, 4);
        const auto length = (juce::int64) (juce::uint32) in.readInt();
        const auto held = total - in.getPosition();
        const auto name = juce::String::createStringFromData (type, 4);
        auto chunkLength = length;

        if (name == "fmt " && length < formatFieldBytes)
            throw Failure (file.getFullPathName() + " is damaged: its 'fmt ' chunk claims " + juce::String (length)
                           + " bytes, less than the " + juce::String (formatFieldBytes) + " its fields take");

        if (name == "data" && rf64 && rf64DataLength > 0)
            chunkLength = rf64DataLength;
        else if (readWhole.contains (name) && length > held)
            throw Failure (file.getFullPathName() + " is damaged: its '" + name + "' chunk claims " + juce::String (length)
                           + " bytes, the file holds " + juce::String (juce::jmax ((juce::int64) 0, held)) + " after it");

        if (chunkLength >= held)
            break; // the chunk runs to the end of the file: nothing follows it

        in.setPosition (in.getPosition() + chunkLength + (chunkLength & 1));
    }
}

juce::String seconds (juce::int64 samples, double sampleRate)
{
    return juce::String ((double) samples / sampleRate, 2) + " s";
}

} // namespace

std::unique_ptr<Source> openWav (const juce::File& file, std::ostream& notes)
{
    const auto name = file.getFullPathName();

    if (! file.existsAsFile())
        throw Failure ("cannot read " + name + ": no such file");

    refuseDamagedChunks (file);
    auto stream = file.createInputStream();

    if (stream == nullptr)
        throw Failure ("cannot read " + name + ": " + juce::String (std::strerror (errno)));

    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (stream.release(), true));

    if (reader == nullptr)
        throw Failure (name + " is not a WAV file that can be read");

    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw Failure (name + " has " + juce::String (reader->numChannels) + " channels; only mono or stereo is rendered");

    // A forged rate would have the plug-in's tail alone fill gigabytes.
    if (reader->sampleRate < lowestRate || reader->sampleRate > highestRate)
        throw Failure (name + " has a sample rate of " + juce::String ((juce::int64) reader->sampleRate) + " Hz; rendering takes "
                       + juce::String (lowestRate) + " to " + juce::String (highestRate) + " Hz");

    const auto claimed = juce::jmax ((juce::int64) 0, reader->lengthInSamples);
    const auto held = samplesHeld (file, claimed);

    if (held < claimed)
        notes << "coriel-render: " << name << " is cut short: its header claims " << seconds (claimed, reader->sampleRate)
              << ", the file holds " << seconds (held, reader->sampleRate) << "; rendering what it holds" << std::endl;

    return std::make_unique<WavSource> (std::move (reader), held, name);
}

std::unique_ptr<Source> bufferSource (juce::AudioBuffer<float> audio, double sampleRate, juce::String description)
{
    return std::make_unique<BufferSource> (std::move (audio), sampleRate, std::move (description));
}

std::unique_ptr<Source> resample (std::unique_ptr<Source> source, double sampleRate)
{
    if (juce::approximatelyEqual (source->sampleRate(), sampleRate))
        return source;

    return std::make_unique<ResampledSource> (std::move (source), sampleRate);
}

} // namespace coriel::render
