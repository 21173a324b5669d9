#pragma once

#include "Measure.h"
#include "Sources.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

namespace coriel::render
{

/** A WAV file written to a temporary file beside `target`, which replaces
    the target only once it is complete; on any failure it is removed. */
class WavOutput
{
public:
    WavOutput (const juce::File& target, double sampleRate, int bitsPerSample, int channels = 2);

    void write (const juce::AudioBuffer<float>& audio, int start, int count);
    void commit();

private:
    [[noreturn]] void fail (const juce::String& what) const;

    juce::File target;
    juce::TemporaryFile temporary;
    juce::FileOutputStream* stream = nullptr;
    std::unique_ptr<juce::AudioFormatWriter> writer;
};

struct RenderSetup
{
    int inputChannels = 1; // what the plug-in's input bus takes
    int blockSize = 512;
    bool keepLatency = false;
    bool bypass = false;
};

struct RenderStats
{
    int latency = 0;
    juce::int64 tail = 0;
    juce::int64 written = 0;
    double sampleRate = 0.0;
    double wallSeconds = 0.0;

    double realTimeFactor() const { return (double) written / sampleRate / juce::jmax (1.0e-9, wallSeconds); }
};

/** What the render feeds besides the plug-in: the output file and the
    meters on the input's mid and on the output. */
struct RenderSinks
{
    WavOutput& output;
    Measurement& inputLevels;
    Measurement& outputLevels;
};

/** Set from a signal handler: the render gives up at the next block. */
extern std::atomic<bool> stopRequested;

/** Prepares the plug-in, runs the whole source and the plug-in's latency
    and tail through it in host-sized blocks on this thread, and releases it.
    Unless asked to keep it, the reported latency is cut from the start.
    `whenPrepared`, if given, runs once the plug-in is prepared as its
    format's hosts prepare it (an LV2 plug-in has then run, and taken its
    control ports' values), before the source's first block. */
RenderStats render (juce::AudioPluginInstance& plugin, Source& source, const RenderSetup& setup, RenderSinks sinks,
                    const std::function<void()>& whenPrepared = {});

} // namespace coriel::render
