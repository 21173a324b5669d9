#pragma once

#include <juce_core/juce_core.h>

namespace coriel::render
{

/** A one-line progress bar on stderr for renders longer than a few seconds
    of audio; silent when stderr is not a terminal. */
class Progress
{
public:
    Progress (juce::int64 totalSamples, double sampleRate);
    ~Progress();

    void update (juce::int64 doneSamples);

private:
    void draw (juce::int64 doneSamples);

    juce::int64 total;
    double rate;
    bool shown;
    double started;
    double lastDrawn = 0.0;
    juce::int64 latest = 0;
};

} // namespace coriel::render
