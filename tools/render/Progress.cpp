#include "Progress.h"

#include <cstdio>
#include <unistd.h>

namespace coriel::render
{
namespace
{
constexpr double minimumSeconds = 5.0;
constexpr int barWidth = 32;

juce::String clock (double seconds)
{
    const auto whole = (int) seconds;
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}
} // namespace

Progress::Progress (juce::int64 totalSamples, double sampleRate)
    : total (juce::jmax ((juce::int64) 1, totalSamples)),
      rate (sampleRate),
      shown (isatty (STDERR_FILENO) && (double) totalSamples / sampleRate > minimumSeconds),
      started (juce::Time::getMillisecondCounterHiRes())
{
}

Progress::~Progress()
{
    if (shown)
    {
        draw (latest);
        std::fputs ("\n", stderr);
    }
}

void Progress::update (juce::int64 doneSamples)
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    latest = doneSamples;

    if (shown && now - lastDrawn > 100.0)
    {
        lastDrawn = now;
        draw (doneSamples);
    }
}

void Progress::draw (juce::int64 doneSamples)
{
    const auto fraction = juce::jlimit (0.0, 1.0, (double) doneSamples / (double) total);
    const auto filled = juce::roundToInt (fraction * barWidth);
    const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    const auto speed = elapsed > 0.0 ? (double) doneSamples / rate / elapsed : 0.0;
    const auto line = "\rrendering [" + juce::String::repeatedString ("#", filled)
                    + juce::String::repeatedString ("-", barWidth - filled) + "] "
                    + juce::String (juce::roundToInt (fraction * 100.0)).paddedLeft (' ', 3) + "%  "
                    + clock ((double) doneSamples / rate) + " / " + clock ((double) total / rate) + "  "
                    + juce::String (speed, 1) + "x real time ";
    std::fputs (line.toRawUTF8(), stderr);
    std::fflush (stderr);
}

} // namespace coriel::render
