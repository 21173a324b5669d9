#include "shell/Processor.h"

namespace coriel
{

// The original circuit: two resonant sections on the mid, one at the range
// frequency and one at 30/7 of it, each a band-pass (Q = 0.8) into a
// first-order all-pass. Their weighted difference is a synthetic side signal,
// scaled by width and added to the input's own side.

namespace
{
    constexpr double damping = 1.25;            // k of the band-pass: Q = 0.8
    constexpr double upperRatio = 4.285714285714286; // 30 / 7
    constexpr double lowerWeight = 1.38;
    constexpr double upperWeight = -1.18;
    constexpr int coefficientPeriod = 16;        // samples between coefficient refreshes

    void tune (PhaseSection& section, double frequency, double sampleRate) noexcept
    {
        const double limited = std::min (0.42 * sampleRate, frequency);
        section.g = std::tan (limited * juce::MathConstants<double>::pi / sampleRate);
        section.svfGain = 1.0 / ((section.g + damping) * section.g + 1.0);
        section.apGain = section.g / (section.g + 1.0);
    }

    bool isFinite (const PhaseSection& s) noexcept
    {
        return std::isfinite (s.ic1eq + s.ic2eq + s.apState);
    }
} // namespace

void Processor::updateSectionCoefficients (double rangeHz) noexcept
{
    tune (lowerSection, rangeHz, sampleRate);
    tune (upperSection, rangeHz * upperRatio, sampleRate);
}

void Processor::prepareOriginal()
{
    lowerSection = {};
    upperSection = {};

    widthRamp.reset (sampleRate, 0.02);
    widthRamp.setCurrentAndTargetValue ((double) (0.01f * widthValue->load()));
    rangeRamp.reset (sampleRate, 0.04);
    rangeRamp.setCurrentAndTargetValue ((double) rangeValue->load());
    stereoRamp.reset (sampleRate, 0.015);
    stereoRamp.setCurrentAndTargetValue (1.0);

    updateSectionCoefficients ((double) rangeValue->load());
    coeffPhase = 0;
}

void Processor::resetOriginal() noexcept
{
    lowerSection = {};
    upperSection = {};
    coeffPhase = 0;
}

void Processor::renderOriginal (juce::AudioBuffer<float>& buffer) noexcept
{
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);
    const float* rightIn = rightInputChannel() == 0 ? left : right;
    float* delayLeft = circuitDelay.getWritePointer (0);
    float* delayRight = circuitDelay.getWritePointer (1);
    const int delayLength = circuitDelay.getNumSamples();
    const int numSamples = buffer.getNumSamples();
    int nextCheck = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        // One bad sample upstream must not silence the instance for good: a
        // non-finite filter state is cleared at the next sub-block boundary.
        if (i == nextCheck)
        {
            if (! (isFinite (lowerSection) && isFinite (upperSection)))
                resetOriginal();

            nextCheck += maxBlock;
        }

        const double inL = left[i];
        const double inR = rightIn[i];
        const double r = rangeRamp.getNextValue();

        if (coeffPhase == 0)
            updateSectionCoefficients (r);

        const double mid = (inL + inR) * 0.5;
        const double width = widthRamp.getNextValue();

        double bandPass[2], lowPassStep[2];
        PhaseSection* sections[2] = { &lowerSection, &upperSection };
        double allPass[2];

        for (int s = 0; s < 2; ++s)
        {
            const auto& section = *sections[s];
            bandPass[s] = section.svfGain * (section.ic1eq + section.g * (mid - section.ic2eq));
            const double x = damping * bandPass[s];
            lowPassStep[s] = section.apGain * (x - section.apState);
            const double lowPass = section.apState + lowPassStep[s];
            allPass[s] = 2.0 * lowPass - x;
        }

        const double a = upperWeight * allPass[1];
        const double b = lowerWeight * allPass[0];
        const double stereo = stereoRamp.getNextValue();
        const double side = stereo * (width * (b + a) + (inL - inR) * 0.5);

        delayLeft[circuitDelayIndex] = (float) (mid + side);
        delayRight[circuitDelayIndex] = (float) (mid - side);
        const int next = circuitDelayIndex + 1 == delayLength ? 0 : circuitDelayIndex + 1;
        left[i] = delayLeft[next];
        right[i] = delayRight[next];

        for (int s = 0; s < 2; ++s)
        {
            auto& section = *sections[s];
            section.ic1eq = 2.0 * bandPass[s] - section.ic1eq;
            const double svfLowPass = section.ic2eq + section.g * bandPass[s];
            section.ic2eq = 2.0 * svfLowPass - section.ic2eq;
            section.apState = section.apState + 2.0 * lowPassStep[s];
        }

        circuitDelayIndex = next;
        coeffPhase = (coeffPhase + 1) % coefficientPeriod;
    }
}

} // namespace coriel
