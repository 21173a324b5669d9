#include "shell/Processor.h"

#include "dsp/SoftClip.h"

namespace coriel
{

// The 245F phase network at 4x the sample rate. The gain-scaled mid stays at
// the base rate and only takes a plain delay of e samples; the side signal
// and the saturation residues go up through the oversampler, through the
// network and the headroom stages, and back down, where they are added.

namespace
{
    constexpr double gainScale = 0.2791344667697063;  // gain 3.5825 -> unity
    constexpr double separationScale = 0.1;

    // Second-order band-pass of the network: R1 38.3 kOhm, R2 255 kOhm,
    // C1 4.7 nF, C2 1 nF. Its weighted sum with the input is the all-pass.
    constexpr double r1 = 38300.0, r2 = 255000.0, c1 = 4.7e-9, c2 = 1e-9;
    constexpr double bandPassTimeConstant = 0.00163351;   // R2 (C1 + C2) + R1 C1, seconds
    constexpr double allPassBandWeight = 1.8182979810886786;
    constexpr double allPassDirectWeight = -0.6644518272425249;

    // Dimension sections: a 25 kOhm control in series with 2.2 kOhm, on 47 nF (low) and 4.7 nF (high).
    constexpr double lowCapacitor = 4.7e-8, highCapacitor = 4.7e-9;

    // The side mix of the high section: -1.5 x at low frequencies, just under
    // +1.5 x at high frequencies.
    constexpr double sideHighWeight = 6.016666666666667;
    constexpr double sideLowWeight = -3.01;
    constexpr double sideDivisor = 2.006666666666667;

    double dimensionResistance (double value) noexcept { return (10.0 - value) * 2500.0 + 2200.0; }
} // namespace

void Processor::computeNetworkCoefficients() noexcept
{
    // Bilinear transform at the oversampled rate, without prewarping.
    const double k = 2.0 * oversampledRate;
    const double o = bandPassTimeConstant * k;
    const double t = k * k * r1 * r2 * c1 * c2;
    const double q = 1.0 / ((o + 1.0) + t);
    networkB0 = q * (k * r2 * c1);
    networkA1 = q * (2.0 * (1.0 - t));
    networkA2 = q * ((1.0 - o) + t);
}

void Processor::computeDimensionGains (double low, double high) noexcept
{
    // One-pole on a trapezoidal integrator, g = 1 / (K R C): the RC corner
    // 1 / (2 pi R C) without prewarping, the frequency the controls show.
    dimensionGainLow = 1.0 / ((2.0 * oversampledRate) * dimensionResistance (low) * lowCapacitor + 1.0);
    dimensionGainHigh = 1.0 / ((2.0 * oversampledRate) * dimensionResistance (high) * highCapacitor + 1.0);
}

void Processor::prepare245F (int latency, float oversamplerLatency)
{
    headroomRamp.reset (sampleRate, 0.01);
    headroomRamp.setCurrentAndTargetValue ((double) headroomValue->load());

    // Tops the oversampler's fractional latency up to whole base-rate samples.
    alignLength = (int) std::lrint (((float) latency - oversamplerLatency) * 4.0f);
    alignIndex = 0;
    alignLineA.fill (0.0f);
    alignLineB.fill (0.0f);

    oversampledRate = 4.0 * sampleRate;
    computeNetworkCoefficients();
    networkZ1 = networkZ2 = 0.0;
    dimensionStateLow = dimensionStateHigh = 0.0;

    for (auto [ramp, value] : { std::pair { &gainRamp, gainValue }, { &separationRamp, separationValue },
                                { &lowRamp, lowValue }, { &highRamp, highValue } })
    {
        ramp->reset (sampleRate, 0.015);
        ramp->setCurrentAndTargetValue ((double) value->load());
    }

    computeDimensionGains (lowRamp.getCurrentValue(), highRamp.getCurrentValue());
}

void Processor::reset245F() noexcept
{
    alignLineA.fill (0.0f);
    alignLineB.fill (0.0f);
    oversampler.reset();
    oversampledRate = 4.0 * sampleRate;
    computeNetworkCoefficients();
    networkZ1 = networkZ2 = 0.0;
    dimensionStateLow = dimensionStateHigh = 0.0;
    lastLow = lastHigh = -1.0;
}

bool Processor::networkStateIsFinite() const noexcept
{
    return std::isfinite (networkZ1 + networkZ2 + dimensionStateLow + dimensionStateHigh);
}

void Processor::render245F (juce::AudioBuffer<float>& buffer) noexcept
{
    headroomRamp.setTargetValue ((double) headroomValue->load());
    gainRamp.setTargetValue ((double) gainValue->load());
    separationRamp.setTargetValue ((double) separationValue->load());
    lowRamp.setTargetValue ((double) lowValue->load());
    highRamp.setTargetValue ((double) highValue->load());

    const int numSamples = buffer.getNumSamples();

    if (numSamples <= 0)
        return;

    const bool monoInput = getTotalNumInputChannels() == 1;
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);

    for (int start = 0; start < numSamples; start += maxBlock)
    {
        // A NaN or infinity from upstream would stay in the recursive states
        // for good; clear them at the sub-block boundary after it arrived.
        if (! networkStateIsFinite())
            reset245F();

        const int len = std::min (numSamples - start, maxBlock);
        render245FSubBlock (left + start, right + start, len, monoInput);
    }
}

void Processor::render245FSubBlock (float* left, const float* right, int len, bool monoInput) noexcept
{
    float* send = sendBuffer.getWritePointer (0);
    float* sendMid = sendBuffer.getWritePointer (1);
    float* gains = controlBuffer.getWritePointer (0);
    float* separations = controlBuffer.getWritePointer (1);
    float* delayLine = circuitDelay.getWritePointer (0);
    const int delayLength = circuitDelay.getNumSamples();

    // Base rate: the mid, its gain- and separation-scaled copies, and the
    // clean gain-scaled mid delayed by the latency (held in left).
    for (int j = 0; j < len; ++j)
    {
        const double g = gainRamp.getNextValue() * gainScale;
        const float mid = monoInput ? left[j] : (float) (((double) left[j] + (double) right[j]) * 0.5);
        const double s = separationRamp.getNextValue() * separationScale;
        const float scaledMid = (float) (mid * g);

        send[j] = (float) (scaledMid * s);
        sendMid[j] = mid;
        gains[j] = (float) g;
        separations[j] = (float) s;

        delayLine[circuitDelayIndex] = scaledMid;
        circuitDelayIndex = circuitDelayIndex + 1 == delayLength ? 0 : circuitDelayIndex + 1;
        left[j] = delayLine[circuitDelayIndex];
    }

    juce::dsp::AudioBlock<float> block (sendBuffer.getArrayOfWritePointers(), 2, 0, (size_t) len);
    auto up = oversampler.processSamplesUp (block);
    runNetwork (up.getChannelPointer (0), up.getChannelPointer (1), len);
    oversampler.processSamplesDown (block);

    // Back at the base rate: A is the side, B the mid's saturation residue.
    const float* sideDown = sendBuffer.getReadPointer (0);
    const float* residueDown = sendBuffer.getReadPointer (1);
    float* rightOut = const_cast<float*> (right);

    for (int j = 0; j < len; ++j)
    {
        const float t = residueDown[j] + left[j];
        rightOut[j] = t - sideDown[j];
        left[j] = sideDown[j] + t;
    }
}

void Processor::runNetwork (float* side, float* mid, int len) noexcept
{
    const float* gains = controlBuffer.getReadPointer (0);
    const float* separations = controlBuffer.getReadPointer (1);

    for (int i = 0; i < len; ++i)
    {
        const double low = lowRamp.getNextValue();
        const double high = highRamp.getNextValue();

        if (low != lastLow || high != lastHigh)
        {
            computeDimensionGains (low, high);
            lastLow = low;
            lastHigh = high;
        }

        const double h = headroomRamp.getNextValue();
        const double w = stereoRamp.getNextValue();
        const double g = gains[i];
        const double s = separations[i];

        for (int p = 4 * i; p < 4 * i + 4; ++p)
        {
            const double x1 = mid[p];
            const double x0 = side[p];

            // Input and gain stages: the mid as the analog stages deliver it.
            const double a = x1 * g;
            const double sat = softClip (softClip (x1, inputStageCeiling) * g, gainStageCeiling);
            const double residue = (sat - a) * h;
            const double o = a + residue;

            // The phase network: second-order all-pass, then the two dimension all-passes.
            const double u = (residue * s + x0) * w;
            const double bp = networkB0 * u + networkZ1;
            const double p2 = bp * allPassBandWeight + u * allPassDirectWeight;
            const double vL = p2 - dimensionStateLow;
            const double wL = dimensionGainLow * vL;
            const double a1 = 2.0 * (vL - wL) - p2;
            const double vH = a1 - dimensionStateHigh;
            const double wH = dimensionGainHigh * vH;
            const double sideSignal = ((vH - wH) * sideHighWeight + a1 * sideLowWeight) / sideDivisor;

            // Output stages: the right stage's residue feeds the left with opposite sign.
            const double d = o - sideSignal;
            const double nR = (softClip (d, outputStageCeiling) - d) * h;
            const double lp = (o + sideSignal) - nR;
            const double nL = (softClip (lp, outputStageCeiling) - lp) * h * 0.5;

            float outA = (float) ((sideSignal - nR) + nL);
            float outB = (float) (nL + residue);

            if (alignLength > 0)
            {
                std::swap (outA, alignLineA[(size_t) alignIndex]);
                std::swap (outB, alignLineB[(size_t) alignIndex]);
                alignIndex = alignIndex + 1 == alignLength ? 0 : alignIndex + 1;
            }

            networkZ1 = networkZ2 - networkA1 * bp;
            networkZ2 = -(networkB0 * u + networkA2 * bp);
            dimensionStateLow += 2.0 * wL;
            dimensionStateHigh += 2.0 * wH;

            side[p] = outA;
            mid[p] = outB;
        }
    }
}

} // namespace coriel
