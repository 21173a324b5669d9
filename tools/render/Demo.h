#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace coriel::render
{

/** A few seconds of synthetic mono music for trying the plug-in without a
    file: kick and snare hits with hi-hat clicks, a sustained chord that
    changes half-way, and a quiet pink-noise bed. The same every time. */
juce::AudioBuffer<float> makeDemo (double sampleRate);

inline constexpr double demoSeconds = 6.0;

/** Mono pink noise (equal energy per octave) at `rmsDb` dBFS RMS; the same
    every time. */
juce::AudioBuffer<float> makePinkNoise (double sampleRate, double seconds, double rmsDb);

} // namespace coriel::render
