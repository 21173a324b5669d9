#pragma once

// Comparing what a real host exported with coriel-render's render of the
// same input: the input written, the WAV files read, the largest difference
// between them, and whether the output moved at all and lines up with its
// input.

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

namespace coriel::test
{

/** A host's input: uniform noise of the given peak in both channels (its own
    draw in each), as a 32-bit float WAV file; the first `silentStart` of its
    `length` samples are silence. */
inline bool writeNoise (const juce::File& file, double sampleRate, int length, float peak, unsigned seed, int silentStart = 0)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-peak, peak);
    juce::AudioBuffer<float> audio (2, length);
    audio.clear();

    for (int channel = 0; channel < 2; ++channel)
        for (int n = silentStart; n < length; ++n)
            audio.setSample (channel, n, uniform (random));

    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    std::unique_ptr<juce::AudioFormatWriter> writer (stream == nullptr ? nullptr
                                                                       : juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, 2, 32, {}, 0));
    if (writer == nullptr)
        return false;

    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, length);
}

/** A WAV file's samples; empty if it cannot be read. */
inline juce::AudioBuffer<float> readWav (const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr)
        return {};

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

/** The largest difference between two renders of the same input, and where it is. */
struct Difference
{
    double worst = 0.0;
    int channel = 0, at = 0;
};

inline Difference largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    Difference found;

    for (int channel = 0; channel < 2; ++channel)
        for (int n = 0; n < a.getNumSamples(); ++n)
            if (const auto difference = std::abs ((double) a.getSample (channel, n) - b.getSample (channel, n)); difference > found.worst)
                found = { difference, channel, n };

    return found;
}

/** How far the plug-in moved any sample from the input's. */
inline double largestChange (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input)
{
    double change = 0.0;

    for (int channel = 0; channel < 2; ++channel)
        for (int n = 0; n < output.getNumSamples(); ++n)
            change = std::max (change, std::abs ((double) output.getSample (channel, n) - input.getSample (channel, n)));

    return change;
}

/** The lag, within 64 samples either way, at which the output's mid (the
    sum of its channels) lines up best with the input's. */
inline int bestMidLag (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input)
{
    const auto mid = [] (const juce::AudioBuffer<float>& audio, int n)
    {
        return n >= 0 && n < audio.getNumSamples() ? (double) audio.getSample (0, n) + audio.getSample (1, n) : 0.0;
    };
    int bestLag = 0;
    double best = -1.0;

    for (int lag = -64; lag <= 64; ++lag)
    {
        double product = 0.0;
        for (int n = 0; n < output.getNumSamples(); ++n)
            product += mid (output, n) * mid (input, n - lag);

        if (product > best)
        {
            best = product;
            bestLag = lag;
        }
    }

    return bestLag;
}

} // namespace coriel::test
