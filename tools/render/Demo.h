#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace coriel::render
{

/** A few seconds of synthetic mono music for trying the plug-in without a
    file: kick and snare hits with hi-hat clicks, a sustained chord that
    changes half-way, and a quiet pink-noise bed. The same every time. */
juce::AudioBuffer<float> makeDemo (double sampleRate);

inline constexpr double demoSeconds = 6.0;

} // namespace coriel::render
