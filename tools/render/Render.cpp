#include "Render.h"

#include "Failure.h"
#include "Hosting.h"
#include "Progress.h"

namespace coriel::render
{

std::atomic<bool> stopRequested { false };

//==============================================================================
WavOutput::WavOutput (const juce::File& targetIn, double sampleRate, int bitsPerSample, int channels)
    : target (targetIn), temporary (targetIn, juce::TemporaryFile::useHiddenFile)
{
    if (target.isDirectory())
        fail ("it is a folder");

    auto fileStream = std::make_unique<juce::FileOutputStream> (temporary.getFile());

    if (fileStream->failedToOpen())
        fail (fileStream->getStatus().getErrorMessage());

    stream = fileStream.get();
    writer.reset (juce::WavAudioFormat().createWriterFor (fileStream.get(), sampleRate, (unsigned) channels, bitsPerSample, {}, 0));

    if (writer == nullptr)
        fail ("no WAV writer for " + juce::String (bitsPerSample) + "-bit audio at " + juce::String (sampleRate) + " Hz");

    fileStream.release();
}

void WavOutput::write (const juce::AudioBuffer<float>& audio, int start, int count)
{
    if (! writer->writeFromAudioSampleBuffer (audio, start, count))
        fail (stream->getStatus().failed() ? stream->getStatus().getErrorMessage() : "the disk is full or the file too large");
}

void WavOutput::commit()
{
    const auto headerWritten = writer->flush();
    stream->flush();

    if (! headerWritten || stream->getStatus().failed())
        fail (stream->getStatus().getErrorMessage());

    writer.reset();

    if (! temporary.overwriteTargetFileWithTemporary())
        fail ("cannot replace it");
}

void WavOutput::fail (const juce::String& what) const
{
    throw Failure ("cannot write " + target.getFullPathName() + ": " + what);
}

//==============================================================================
namespace
{

/** Tails longer than this (or infinite ones) are cut here. */
constexpr double longestTailSeconds = 30.0;

juce::int64 tailSamples (juce::AudioPluginInstance& plugin, double sampleRate)
{
    const auto seconds = juce::jlimit (0.0, longestTailSeconds, plugin.getTailLengthSeconds());
    return (juce::int64) std::ceil (seconds * sampleRate);
}

class BlockLoop
{
public:
    BlockLoop (juce::AudioPluginInstance& pluginIn, Source& sourceIn, const RenderSetup& setupIn, RenderSinks sinksIn)
        : plugin (pluginIn), source (sourceIn), setup (setupIn), sinks (sinksIn),
          block (2, setupIn.blockSize),
          latency (plugin.getLatencySamples()),
          tail (tailSamples (plugin, source.sampleRate())),
          toSkip (setupIn.keepLatency ? 0 : latency)
    {
    }

    RenderStats run()
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();

        {
            Progress progress (source.lengthInSamples() + latency + tail, source.sampleRate());

            while (end < 0 || rendered < end)
            {
                if (stopRequested)
                    throw Failure ("interrupted; nothing written");

                step();
                progress.update (rendered);
            }
        }

        return { latency, tail, written, source.sampleRate(), (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0 };
    }

private:
    /** One host block: input (then silence once the source is done), the
        plug-in, then the output. */
    void step()
    {
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, remainingInBlock());
        view.clear();

        if (end < 0)
            readInput (view);

        // The source may have ended with less latency and tail left than a block.
        juce::AudioBuffer<float> piece (block.getArrayOfWritePointers(), 2, remainingInBlock());

        if (piece.getNumSamples() == 0)
            return;

        hosting::processBlock (plugin, piece, midi, setup.bypass);

        deliver (piece);
        rendered += piece.getNumSamples();
    }

    int remainingInBlock() const
    {
        return end < 0 ? setup.blockSize : (int) juce::jmin ((juce::int64) setup.blockSize, end - rendered);
    }

    void readInput (juce::AudioBuffer<float>& view)
    {
        const auto got = source.read (view, view.getNumSamples());
        const auto last = source.numChannels() - 1;
        sinks.inputLevels.add (view.getReadPointer (0), view.getReadPointer (last), got);

        if (setup.inputChannels == 2 && last == 0)
            view.copyFrom (1, 0, view, 0, 0, got); // a mono file into a stereo-only input
        else if (setup.inputChannels == 1)
            view.clear (1, 0, view.getNumSamples());

        if (got < view.getNumSamples())
            end = rendered + got + latency + tail;
    }

    void deliver (const juce::AudioBuffer<float>& view)
    {
        const auto skip = (int) juce::jmin ((juce::int64) view.getNumSamples(), toSkip);
        const auto count = view.getNumSamples() - skip;
        toSkip -= skip;

        if (count > 0)
        {
            sinks.output.write (view, skip, count);
            sinks.outputLevels.add (view.getReadPointer (0, skip), view.getReadPointer (1, skip), count);
            written += count;
        }
    }

    juce::AudioPluginInstance& plugin;
    Source& source;
    const RenderSetup& setup;
    RenderSinks sinks;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;

    const int latency;
    const juce::int64 tail;
    juce::int64 toSkip;
    juce::int64 rendered = 0, written = 0;
    juce::int64 end = -1; // known once the source has run out
};

} // namespace

RenderStats render (juce::AudioPluginInstance& plugin, Source& source, const RenderSetup& setup, RenderSinks sinks,
                    const std::function<void()>& whenPrepared)
{
    plugin.setNonRealtime (true);
    hosting::hostingOf (plugin).prepareForPlayback (plugin, source.sampleRate(), setup.blockSize);

    if (whenPrepared)
        whenPrepared();

    const auto stats = BlockLoop (plugin, source, setup, sinks).run();
    plugin.releaseResources();
    return stats;
}

} // namespace coriel::render
