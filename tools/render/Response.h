#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <complex>
#include <memory>
#include <vector>

namespace coriel::render
{

/** The plug-in's small-signal response from the input's mid to its left
    and right outputs, at log-spaced frequencies. */
struct Response
{
    std::vector<double> frequencies;
    std::vector<std::complex<double>> left, right;

    std::complex<double> mid (size_t i) const { return 0.5 * (left[i] + right[i]); }
    std::complex<double> side (size_t i) const { return 0.5 * (left[i] - right[i]); }

    /** Phase of left minus phase of right, in degrees from -180 to 180. */
    double phaseDifference (size_t i) const;

    /** The entry nearest to `frequency`. */
    size_t nearest (double frequency) const;
};

inline constexpr double lowestFrequency = 20.0;
inline constexpr double highestFrequency = 20000.0;

/** How the response is measured: an impulse at -24 dBFS (low enough for the
    saturation stages to stay linear) through a fresh instance that carries
    `configured`'s whole state, in the same layout and at the same rate. */
struct ProbeSetup
{
    juce::File bundle;
    int inputChannels = 1;
    double sampleRate = 48000.0;
    int blockSize = 512;
    bool bypass = false;
};

Response measureResponse (juce::AudioPluginInstance& configured, const ProbeSetup& setup);

/** A fresh instance carrying `configured`'s whole state, in the probe's
    layout, prepared at its rate and block size; release it when done. */
std::unique_ptr<juce::AudioPluginInstance> prepareProbe (juce::AudioPluginInstance& configured, const ProbeSetup& setup);

} // namespace coriel::render
