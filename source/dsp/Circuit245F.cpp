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
    headroomRamp.setCurrentAndTargetValue ((double) headroomValue.read());

    // Tops the oversampler's fractional latency up to whole base-rate samples.
    alignLength = (int) std::lrint (((float) latency - oversamplerLatency) * 4.0f);
    alignIndex = 0;
    alignLineA.fill (0.0f);
    alignLineB.fill (0.0f);

    oversampledRate = 4.0 * sampleRate;
    computeNetworkCoefficients();
    networkZ1 = networkZ2 = 0.0;
    dimensionStateLow = dimensionStateHigh = 0.0;

    for (auto [ramp, value] : { std::pair { &gainRamp, &gainValue }, { &separationRamp, &separationValue },
                                { &lowRamp, &lowValue }, { &highRamp, &highValue } })
    {
        ramp->reset (sampleRate, 0.015);
        ramp->setCurrentAndTargetValue ((double) value->read());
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
    headroomRamp.setTargetValue ((double) headroomValue.read());
    gainRamp.setTargetValue ((double) gainValue.read());
    separationRamp.setTargetValue ((double) separationValue.read());
    lowRamp.setTargetValue ((double) lowValue.read());
    highRamp.setTargetValue ((double) highValue.read());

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

void Processor::render245FSubBlock (float* left, float* right, int len, bool monoInput) noexcept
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
    for (int j = 0; j < len; ++j)
    {
        const float t = residueDown[j] + left[j];
        right[j] = t - sideDown[j];
        left[j] = sideDown[j] + t;
    }
}

void Processor::runNetwork (float* side, float* mid, int len) noexcept
{
    const float* gains = controlBuffer.getReadPointer (0);
    const float* separations = controlBuffer.getReadPointer (1);

    for (int begin = 0; begin < len; begin += networkTile)
        runNetworkTile (side + 4 * begin, mid + 4 * begin, gains + begin, separations + begin,
                        std::min (networkTile, len - begin));
}

// One tile of the oversampled stage in three passes. Only the phase network
// is a recursion; the stages before and after it work on each sample on its
// own, so they run as separate, branch-predictable loops around it while the
// network loop stays short enough to run at its own latency.
void Processor::runNetworkTile (float* side, float* mid, const float* gains, const float* separations, int count) noexcept
{
    NetworkTile tile;
    advanceNetworkControls (tile, count);

    // With the headroom fully off the saturation residues are zero and the
    // stages can be skipped (the results differ at most in the sign of a zero).
    // Targets only change between calls, so a ramp at 0 at both ends of the
    // tile is at 0 throughout.
    const bool saturating = ! (juce::exactlyEqual (tile.headroom[0], 0.0) && juce::exactlyEqual (tile.headroom[count - 1], 0.0));

    if (saturating)
        runInputStages<true> (tile, side, mid, gains, separations, count);
    else
        runInputStages<false> (tile, side, mid, gains, separations, count);

    runPhaseNetwork (tile, count);

    if (saturating)
        runOutputStages<true> (tile, side, mid, count);
    else
        runOutputStages<false> (tile, side, mid, count);
}

void Processor::advanceNetworkControls (NetworkTile& tile, int count) noexcept
{
    auto takeDimensionGains = [this] (double low, double high)
    {
        // Recomputed only when the ramped control has moved.
        if (! juce::exactlyEqual (low, lastLow) || ! juce::exactlyEqual (high, lastHigh))
        {
            computeDimensionGains (low, high);
            lastLow = low;
            lastHigh = high;
        }
    };

    if (! (lowRamp.isSmoothing() || highRamp.isSmoothing() || headroomRamp.isSmoothing() || stereoRamp.isSmoothing()))
    {
        // Settled ramps give their target on every sample and do not change.
        takeDimensionGains (lowRamp.getNextValue(), highRamp.getNextValue());
        std::fill_n (tile.lowGain, count, dimensionGainLow);
        std::fill_n (tile.highGain, count, dimensionGainHigh);
        std::fill_n (tile.headroom, count, headroomRamp.getNextValue());
        std::fill_n (tile.stereo, count, stereoRamp.getNextValue());
        return;
    }

    for (int i = 0; i < count; ++i)
    {
        const double low = lowRamp.getNextValue();
        takeDimensionGains (low, highRamp.getNextValue());
        tile.lowGain[i] = dimensionGainLow;
        tile.highGain[i] = dimensionGainHigh;
        tile.headroom[i] = headroomRamp.getNextValue();
        tile.stereo[i] = stereoRamp.getNextValue();
    }
}

template <bool saturating>
void Processor::runInputStages (NetworkTile& tile, const float* side, const float* mid,
                                const float* gains, const float* separations, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const double g = gains[i];
        const double s = separations[i];
        const double h = tile.headroom[i];
        const double w = tile.stereo[i];
        const int first = 4 * i;

        // x1 is the oversampled mid, x0 the oversampled gain- and separation-scaled mid.
        double x1[4], x0[4], a[4];
        bool belowKnees = true;

        for (int k = 0; k < 4; ++k)
        {
            x1[k] = mid[first + k];
            x0[k] = side[first + k];
            a[k] = x1[k] * g;
            belowKnees &= std::abs (x1[k]) <= inputStageKnee && std::abs (a[k]) <= gainStageKnee; // false for NaN
        }

        for (int k = 0; k < 4; ++k)
        {
            // Input and gain stages: the mid as the analog stages deliver it.
            // Below both knees the stages are the identity and leave no residue.
            double residue = 0.0;

            if (saturating && ! belowKnees)
                residue = (softClip (softClip (x1[k], inputStageCeiling) * g, gainStageCeiling) - a[k]) * h;

            tile.residue[first + k] = residue;
            tile.deliveredMid[first + k] = a[k] + residue;
            tile.networkIn[first + k] = (residue * s + x0[k]) * w;
        }
    }
}

void Processor::runPhaseNetwork (NetworkTile& tile, int count) noexcept
{
    // Second-order all-pass (transposed direct form II), then the low and high
    // first-order all-passes (high-pass minus low-pass on trapezoidal integrators).
    double z1 = networkZ1, z2 = networkZ2;
    double stateLow = dimensionStateLow, stateHigh = dimensionStateHigh;
    const double b0 = networkB0, a1 = networkA1, a2 = networkA2;

    for (int i = 0; i < count; ++i)
    {
        const double gainLow = tile.lowGain[i];
        const double gainHigh = tile.highGain[i];
        // 2 G v equals 2 (G v) exactly; folding the 2 in shortens each integrator's loop by one operation.
        const double twiceGainLow = 2.0 * gainLow;
        const double twiceGainHigh = 2.0 * gainHigh;

        for (int p = 4 * i; p < 4 * i + 4; ++p)
        {
            const double u = tile.networkIn[p];
            const double bp = b0 * u + z1;
            const double phase = bp * allPassBandWeight + u * allPassDirectWeight;
            const double vL = phase - stateLow;
            const double wL = gainLow * vL;
            const double lowOut = 2.0 * (vL - wL) - phase;
            const double vH = lowOut - stateHigh;
            const double wH = gainHigh * vH;
            // The division is off the recursion's critical path: it runs in
            // the shadow of the states' dependency chain.
            tile.side[p] = ((vH - wH) * sideHighWeight + lowOut * sideLowWeight) / sideDivisor;

            z1 = z2 - a1 * bp;
            z2 = -(b0 * u + a2 * bp);
            stateLow += twiceGainLow * vL;
            stateHigh += twiceGainHigh * vH;
        }
    }

    networkZ1 = z1;
    networkZ2 = z2;
    dimensionStateLow = stateLow;
    dimensionStateHigh = stateHigh;
}

template <bool saturating>
void Processor::runOutputStages (const NetworkTile& tile, float* side, float* mid, int count) noexcept
{
    auto outputStages = [&tile] (int p, float& outA, float& outB)
    {
        const double sideSignal = tile.side[p];

        if constexpr (saturating)
        {
            // The right stage's saturation residue feeds the left with opposite sign.
            const double h = tile.headroom[p / 4];
            const double o = tile.deliveredMid[p];
            const double d = o - sideSignal;
            const double lpUnclipped = o + sideSignal;

            if (std::abs (d) <= outputStageKnee && std::abs (lpUnclipped) <= outputStageKnee)
            {
                outA = (float) sideSignal;
                outB = (float) tile.residue[p];
                return;
            }

            const double nR = (softClip (d, outputStageCeiling) - d) * h;
            const double lp = lpUnclipped - nR;
            const double nL = (softClip (lp, outputStageCeiling) - lp) * h * 0.5;
            outA = (float) ((sideSignal - nR) + nL);
            outB = (float) (nL + tile.residue[p]);
        }
        else
        {
            outA = (float) sideSignal;
            outB = 0.0f;
        }
    };

    // The alignment lines top the oversampler's fractional latency up to whole
    // base-rate samples: both streams leave `delay` oversampled samples late,
    // the first ones from the lines, this tile's last ones into them.
    const int total = 4 * count;
    const int delay = alignLength;

    for (int p = 0; p < delay; ++p)
    {
        const auto slot = (size_t) ((alignIndex + p) % delay);
        side[p] = alignLineA[slot];
        mid[p] = alignLineB[slot];
    }

    for (int p = 0; p < total - delay; ++p)
        outputStages (p, side[p + delay], mid[p + delay]);

    for (int p = total - delay; p < total; ++p)
    {
        const auto slot = (size_t) ((alignIndex + p) % delay);
        outputStages (p, alignLineA[slot], alignLineB[slot]);
    }

    if (delay > 0)
        alignIndex = (alignIndex + total) % delay;
}

} // namespace coriel
