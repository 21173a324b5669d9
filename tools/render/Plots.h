#pragma once

#include "Response.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace coriel::render
{

/** Picture sizes, in pixels. */
inline constexpr int chartWidth = 960;
inline constexpr int chartHeight = 480;
inline constexpr int correlationHeight = 320;
inline constexpr int goniometerSize = 480;
inline constexpr int sweepMagnitudesHeight = 800;

/** Phase of left minus right against frequency (log axis, 20 Hz to 20 kHz). */
juce::Image drawPhaseDifference (const Response& response, const juce::String& caption);

/** Magnitude of left, right, mid and side against frequency, in dB
    relative to the input's mid. */
juce::Image drawMagnitudes (const Response& response, const juce::String& caption);

/** Lissajous figure of (left, right) pairs: mid up, side across, left on
    the upper-left diagonal, right on the upper-right. */
juce::Image drawGoniometer (const std::vector<juce::Point<float>>& trace, const juce::String& caption);

/** Correlation of left and right over time, one value every `hopSeconds`;
    NaN values (silence) are left blank. */
juce::Image drawCorrelation (const std::vector<float>& values, double hopSeconds, const juce::String& caption);

/** One setting of a swept control: its value as the plug-in shows it and
    the response measured there. */
struct SweepCurve
{
    juce::String setting;
    Response response;
};

/** The phase difference at every setting of a sweep, one curve each, keyed
    by `control` (the control's name) in a legend beside the plot. */
juce::Image drawSweepPhaseDifference (const std::vector<SweepCurve>& curves, const juce::String& control, const juce::String& caption);

/** Magnitudes of left, right and mid (what a mono fold-down keeps) at every
    setting of a sweep, in three panels on one dB scale. */
juce::Image drawSweepMagnitudes (const std::vector<SweepCurve>& curves, const juce::String& control, const juce::String& caption);

} // namespace coriel::render
