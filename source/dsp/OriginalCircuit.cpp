#include "shell/Processor.h"

namespace coriel
{

// The original circuit: two resonant sections on the mid, one at the range
// frequency and one at 30/7 of it, each a band-pass (Q = 0.8) into a
// first-order all-pass. Their weighted difference is a synthetic side signal,
// scaled by width and added to the input's own side.

namespace
{
    constexpr double damping = 1.25;                 // k of the band-pass: Q = 0.8
    constexpr double upperRatio = 4.285714285714286; // 30 / 7
    constexpr double lowerWeight = 1.38;
    constexpr double upperWeight = -1.18;
    constexpr int coefficientPeriod = 16; // samples between coefficient refreshes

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

bool Processor::tuneSections (double rangeHz) noexcept
{
    if (! rangeTuning.retune ({ rangeHz }))
        return false;

    tune (lowerSection, rangeHz, sampleRate);
    tune (upperSection, rangeHz * upperRatio, sampleRate);
    return true;
}

void Processor::prepareOriginal()
{
    resetOriginal();

    widthRamp.reset (sampleRate, 0.02);
    rangeRamp.reset (sampleRate, 0.04);
    stereoRamp.reset (sampleRate, 0.015);
    startOriginalControls();
}

void Processor::startOriginalControls() noexcept
{
    widthRamp.setCurrentAndTargetValue (widthFactor());
    rangeRamp.setCurrentAndTargetValue ((double) rangeValue.read());
    stereoRamp.setCurrentAndTargetValue (1.0);

    tuneSections ((double) rangeValue.read());
}

void Processor::resetOriginal() noexcept
{
    lowerSection = {};
    upperSection = {};
    rangeTuning.forget();
    coeffPhase = 0;
}

void Processor::renderOriginal (juce::AudioBuffer<float>& buffer) noexcept
{
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);
    const float* rightIn = buffer.getReadPointer (rightInputChannel());
    const int numSamples = buffer.getNumSamples();

    for (int start = 0; start < numSamples; start += maxBlock)
    {
        // One bad sample upstream must not silence the instance for good: a
        // non-finite filter state is cleared at the next sub-block boundary.
        if (! (isFinite (lowerSection) && isFinite (upperSection)))
            resetOriginal();

        const int end = std::min (numSamples, start + maxBlock);

        if (rangeRamp.isSmoothing() || widthRamp.isSmoothing() || stereoRamp.isSmoothing())
            renderOriginalSpan<true> (left, right, rightIn, start, end);
        else
            renderOriginalSpan<false> (left, right, rightIn, start, end);
    }
}

// Both sections take the same mid, so they run side by side as the two lanes
// of one vector: lane 0 the lower section, lane 1 the upper one.
template <bool ramping>
void Processor::renderOriginalSpan (float* left, float* right, const float* rightIn, int begin, int end) noexcept
{
    using Lanes = double __attribute__ ((vector_size (16)));
    auto lanes = [this] (double PhaseSection::*field) { return Lanes { lowerSection.*field, upperSection.*field }; };

    Lanes g = lanes (&PhaseSection::g), svfGain = lanes (&PhaseSection::svfGain), apGain = lanes (&PhaseSection::apGain);
    Lanes ic1 = lanes (&PhaseSection::ic1eq), ic2 = lanes (&PhaseSection::ic2eq), apState = lanes (&PhaseSection::apState);
    const Lanes weights { lowerWeight, upperWeight };

    float* delayLeft = circuitDelay.getWritePointer (0);
    float* delayRight = circuitDelay.getWritePointer (1);
    const int delayLength = circuitDelay.getNumSamples();

    // Settled ramps give their target on every sample and do not change.
    const double settledRange = ramping ? 0.0 : rangeRamp.getNextValue();
    const double settledWidth = ramping ? 0.0 : widthRamp.getNextValue();
    const double settledStereo = ramping ? 0.0 : stereoRamp.getNextValue();

    for (int i = begin; i < end; ++i)
    {
        const double inL = left[i];
        const double inR = rightIn[i];
        const double r = ramping ? rangeRamp.getNextValue() : settledRange;

        if (coeffPhase == 0 && tuneSections (r))
        {
            g = lanes (&PhaseSection::g);
            svfGain = lanes (&PhaseSection::svfGain);
            apGain = lanes (&PhaseSection::apGain);
        }

        const double mid = midOf (left[i], rightIn[i]);
        const double width = ramping ? widthRamp.getNextValue() : settledWidth;

        const Lanes bandPass = svfGain * (ic1 + g * (mid - ic2));
        const Lanes x = damping * bandPass; // unity gain at the centre frequency
        const Lanes lowPassStep = apGain * (x - apState);
        const Lanes allPass = 2.0 * (apState + lowPassStep) - x;
        const Lanes weighted = weights * allPass;

        const double stereo = ramping ? stereoRamp.getNextValue() : settledStereo;
        const double side = stereo * (width * (weighted[0] + weighted[1]) + (inL - inR) * 0.5);

        delayLeft[circuitDelayIndex] = (float) (mid + side);
        delayRight[circuitDelayIndex] = (float) (mid - side);
        circuitDelayIndex = circuitDelayIndex + 1 == delayLength ? 0 : circuitDelayIndex + 1;
        left[i] = delayLeft[circuitDelayIndex];
        right[i] = delayRight[circuitDelayIndex];

        ic1 = 2.0 * bandPass - ic1;
        ic2 = 2.0 * (ic2 + g * bandPass) - ic2;
        apState = apState + 2.0 * lowPassStep;
        coeffPhase = (coeffPhase + 1) % coefficientPeriod;
    }

    for (int lane = 0; lane < 2; ++lane)
    {
        auto& section = lane == 0 ? lowerSection : upperSection;
        section.ic1eq = ic1[lane];
        section.ic2eq = ic2[lane];
        section.apState = apState[lane];
    }
}

} // namespace coriel
