#include "shell/Processor.h"

#include "dsp/Circuit245FComponents.h"

namespace coriel
{

// The 245F phase network at 4x the sample rate. The gain-scaled mid stays at
// the base rate and only takes a plain delay by the plug-in's whole-sample
// latency (the circuit delay line it shares with the original circuit); the
// side signal and the saturation residues go up through the oversampler,
// through the network and the headroom stages, and back down, where they are
// added.

using namespace circuit245F;

namespace
{
    constexpr int oversampling = HalfBandOversampler::factor;
} // namespace

void Processor::computeNetworkCoefficients() noexcept
{
    // The band-pass H(s) of the second-order section (Circuit245FComponents.h)
    // through the bilinear transform s = K (1 - 1/z) / (1 + 1/z) at the
    // oversampled rate, without prewarping: b0 (1 - 1/z^2) / (1 + a1/z + a2/z^2).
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
    dimensionGainLow = 1.0 / ((2.0 * oversampledRate) * dimensionResistance (low) * lowDimensionCapacitor + 1.0);
    dimensionGainHigh = 1.0 / ((2.0 * oversampledRate) * dimensionResistance (high) * highDimensionCapacitor + 1.0);
}

void Processor::tuneDimensions (double low, double high) noexcept
{
    if (dimensionTuning.retune ({ low, high }))
        computeDimensionGains (low, high);
}

void Processor::prepare245F()
{
    // The stages outside the network's recursion run in the widest lanes this
    // processor has, as the oversampler's filters do.
    stages245F = &simd::Circuit245FStages::widest();
    reset245F();

    headroomRamp.reset (sampleRate, 0.01);

    for (auto* ramp : { &gainRamp, &separationRamp, &lowRamp, &highRamp })
        ramp->reset (sampleRate, 0.015);

    start245FControls();
}

void Processor::start245FControls() noexcept
{
    headroomRamp.setCurrentAndTargetValue ((double) headroomValue.read());

    for (auto [ramp, value] : { std::pair { &gainRamp, &gainValue }, { &separationRamp, &separationValue }, { &lowRamp, &lowValue }, { &highRamp, &highValue } })
        ramp->setCurrentAndTargetValue ((double) value->read());

    tuneDimensions (lowRamp.getCurrentValue(), highRamp.getCurrentValue());
}

void Processor::reset245F() noexcept
{
    oversampler.reset();
    oversampledRate = oversampling * sampleRate;
    computeNetworkCoefficients();
    networkZ1 = networkZ2 = 0.0;
    dimensionStateLow = dimensionStateHigh = 0.0;
    dimensionTuning.forget();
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

    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);
    const float* rightIn = buffer.getReadPointer (rightInputChannel());

    for (int start = 0; start < numSamples; start += maxBlock)
    {
        // A NaN or infinity from upstream would stay in the recursive states
        // for good; clear them at the sub-block boundary after it arrived.
        if (! networkStateIsFinite())
            reset245F();

        const int len = std::min (numSamples - start, maxBlock);
        render245FSubBlock (left + start, right + start, rightIn + start, len);
    }
}

void Processor::render245FSubBlock (float* left, float* right, const float* rightIn, int len) noexcept
{
    // Going up: the gain- and separation-scaled mid, which the network turns
    // into the side, and the plain mid, which drives the headroom stages.
    float* scaledMidUp = sendBuffer.getWritePointer (0);
    float* midUp = sendBuffer.getWritePointer (1);
    float* gains = controlBuffer.getWritePointer (0);
    float* separations = controlBuffer.getWritePointer (1);
    float* gainedMids = controlBuffer.getWritePointer (2);

    if (gainRamp.isSmoothing() || separationRamp.isSmoothing())
    {
        for (int j = 0; j < len; ++j)
        {
            const double g = gainRamp.getNextValue() * gainScale;
            const double s = separationRamp.getNextValue() * separationScale;
            const float mid = (float) midOf (left[j], rightIn[j]);
            const float gainedMid = (float) (mid * g);

            scaledMidUp[j] = (float) (gainedMid * s);
            midUp[j] = mid;
            gainedMids[j] = gainedMid;
            gains[j] = (float) g;
            separations[j] = (float) s;
        }
    }
    else
    {
        // Settled ramps give their target on every sample and do not change:
        // with constant factors the stage runs in SIMD lanes.
        const double g = gainRamp.getNextValue() * gainScale;
        const double s = separationRamp.getNextValue() * separationScale;
        stages245F->baseRateStage (left, rightIn, g, s, len, midUp, gainedMids, scaledMidUp);
        std::fill_n (gains, len, (float) g);
        std::fill_n (separations, len, (float) s);
    }

    // The left channel, now read, carries the clean gain-scaled mid delayed
    // by the latency until the final mix.
    float* delayedCleanMid = left;
    delayCleanMid (gainedMids, delayedCleanMid, len);

    juce::dsp::AudioBlock<float> sendBlock (sendBuffer.getArrayOfWritePointers(), 2, 0, (size_t) len);
    auto oversampled = oversampler.processSamplesUp (sendBlock);
    runNetwork (oversampled.getChannelPointer (0), oversampled.getChannelPointer (1), len);
    oversampler.processSamplesDown (sendBlock);

    // The send buffer now holds what came down: the side, and the residue
    // that the saturating stages add to both outputs.
    const float* sideDown = sendBuffer.getReadPointer (0);
    const float* residueDown = sendBuffer.getReadPointer (1);

    for (int j = 0; j < len; ++j)
    {
        const float mid = residueDown[j] + delayedCleanMid[j];
        right[j] = mid - sideDown[j];
        left[j] = sideDown[j] + mid;
    }
}

void Processor::delayCleanMid (const float* gainedMids, float* delayed, int len) noexcept
{
    // A ring of latency + 1 slots, each sample written and the next slot
    // read: the output is the input `latency` samples late, the first ones
    // from the ring. Done in runs of whole slots rather than sample by sample.
    float* line = circuitDelay.getWritePointer (0);
    const int lineLength = circuitDelay.getNumSamples();
    const int latency = lineLength - 1;

    const int fromLine = std::min (len, latency);
    for (int done = 0; done < fromLine;)
    {
        const int slot = (circuitDelayIndex + 1 + done) % lineLength;
        const int run = std::min (fromLine - done, lineLength - slot);
        std::copy_n (line + slot, run, delayed + done);
        done += run;
    }

    if (len > latency)
        std::copy_n (gainedMids, len - latency, delayed + latency);

    // Only the last lineLength samples stay in the ring.
    for (int k = std::max (0, len - lineLength); k < len;)
    {
        const int slot = (circuitDelayIndex + k) % lineLength;
        const int run = std::min (len - k, lineLength - slot);
        std::copy_n (gainedMids + k, run, line + slot);
        k += run;
    }

    circuitDelayIndex = (circuitDelayIndex + len) % lineLength;
}

void Processor::runNetwork (float* sideStream, float* residueStream, int len) noexcept
{
    const float* gains = controlBuffer.getReadPointer (0);
    const float* separations = controlBuffer.getReadPointer (1);

    for (int begin = 0; begin < len; begin += networkTile)
        runNetworkTile (sideStream + oversampling * begin, residueStream + oversampling * begin,
                        gains + begin, separations + begin, std::min (networkTile, len - begin));
}

// One tile of the oversampled stage in three passes. Only the phase network
// is a recursion; the stages before and after it work on each sample on its
// own, so they run as separate loops in SIMD lanes around it
// (Circuit245FStages.cpp holds their formulas) while the network loop stays
// short enough to run at its own latency. (Interleaving the neighbouring
// samples' stages with the recursion measured no lighter: the recursion keeps
// the same adders busy.) The two streams are overwritten in place: the scaled
// mid leaves as the side, the mid as the saturation residue.
void Processor::runNetworkTile (float* sideStream, float* residueStream, const float* gains, const float* separations, int count) noexcept
{
    NetworkTile tile;
    advanceNetworkControls (tile, count);

    // With the headroom fully off the saturation residues are zero and the
    // stages can be skipped (the results differ at most in the sign of a zero).
    // Targets only change between calls, so a ramp at 0 at both ends of the
    // tile is at 0 throughout.
    const bool saturating = ! (juce::exactlyEqual (tile.headroom[0], 0.0) && juce::exactlyEqual (tile.headroom[count - 1], 0.0));

    stages245F->inputStages (sideStream, residueStream, gains, separations, tile.headroom, tile.stereo, count,
                             tile.residue, tile.deliveredMid, tile.networkIn, saturating);
    runPhaseNetwork (tile, count);
    stages245F->outputStages (tile.highPass, tile.lowOut, tile.deliveredMid, tile.residue, tile.headroom, count, sideStream,
                              residueStream, saturating);
}

void Processor::advanceNetworkControls (NetworkTile& tile, int count) noexcept
{
    if (! (lowRamp.isSmoothing() || highRamp.isSmoothing() || headroomRamp.isSmoothing() || stereoRamp.isSmoothing()))
    {
        // Settled ramps give their target on every sample and do not change.
        tuneDimensions (lowRamp.getNextValue(), highRamp.getNextValue());
        std::fill_n (tile.lowGain, count, dimensionGainLow);
        std::fill_n (tile.highGain, count, dimensionGainHigh);
        std::fill_n (tile.headroom, count, headroomRamp.getNextValue());
        std::fill_n (tile.stereo, count, stereoRamp.getNextValue());
        return;
    }

    for (int i = 0; i < count; ++i)
    {
        const double low = lowRamp.getNextValue();
        tuneDimensions (low, highRamp.getNextValue());
        tile.lowGain[i] = dimensionGainLow;
        tile.highGain[i] = dimensionGainHigh;
        tile.headroom[i] = headroomRamp.getNextValue();
        tile.stereo[i] = stereoRamp.getNextValue();
    }
}

void Processor::runPhaseNetwork (NetworkTile& tile, int count) noexcept
{
    // The second-order all-pass (the band-pass in transposed direct form II,
    // summed with its input), then the low and high first-order all-passes,
    // each the high-pass minus the low-pass of a one-pole on a trapezoidal
    // integrator: with v = x - state and step = G v, the low-pass is
    // state + step and the high-pass v - step. Only what the next sample
    // waits for is here; the side mix of the two outputs, with its division,
    // is left to the output stages.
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

        for (int p = oversampling * i; p < oversampling * (i + 1); ++p)
        {
            // Each state's update comes as early as its inputs allow: the
            // three chains of dependent operations through the states set the
            // pace, and the processor favours the operations that come first.
            const double in = tile.networkIn[p];
            const double drive = b0 * in;
            const double bandPass = drive + z1;
            z1 = z2 - a1 * bandPass;
            z2 = -(drive + a2 * bandPass);

            const double secondOrderOut = bandPass * allPassBandWeight + in * allPassDirectWeight;
            const double lowDifference = secondOrderOut - stateLow;
            stateLow += twiceGainLow * lowDifference;
            const double lowOut = 2.0 * (lowDifference - gainLow * lowDifference) - secondOrderOut;

            const double highDifference = lowOut - stateHigh;
            stateHigh += twiceGainHigh * highDifference;
            tile.highPass[p] = highDifference - gainHigh * highDifference;
            tile.lowOut[p] = lowOut;
        }
    }

    networkZ1 = z1;
    networkZ2 = z2;
    dimensionStateLow = stateLow;
    dimensionStateHigh = stateHigh;
}

} // namespace coriel
