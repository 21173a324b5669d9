#pragma once

// Straightforward, sample-by-sample models of both circuits, written for
// clarity rather than speed. The processor's optimised code must produce
// exactly the same samples: any reordering of its floating-point work shows
// up as a difference here.

#include "GainScale.h"
#include "dsp/HalfBandOversampler.h"
#include "dsp/SoftClip.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

namespace coriel::test
{

struct CircuitSettings
{
    float width = 100.0f, range = 630.0f, gain = 3.582502841949463f, separation = 8.0f;
    float low = 3.0f, high = 7.5f, mono = 0.0f, headroom = 1.0f;
};

using LinearRamp = juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear>;

/** The 245F circuit with the delay line and ramps it shares, from preparation on. */
class Reference245F
{
public:
    Reference245F (double sampleRate, int maxBlockSize, const CircuitSettings& start, bool monoBus)
        : fs (sampleRate), maxBlock (maxBlockSize), monoInput (monoBus),
          oversampler (coriel::HalfBandOversampler::frameworkEquivalent())
    {
        oversampler.initProcessing ((size_t) maxBlockSize);
        oversampler.reset();
        const float lambda = oversampler.getLatencyInSamples();
        e = (int) std::ceil (lambda);
        delay.assign ((size_t) e + 1, 0.0f);
        alignLength = (int) std::lrint (((float) e - lambda) * 4.0f);

        auto setUp = [&] (LinearRamp& ramp, double seconds, double value) { ramp.reset (fs, seconds); ramp.setCurrentAndTargetValue (value); };
        setUp (headroomRamp, 0.01, start.headroom);
        setUp (gainRamp, 0.015, start.gain);
        setUp (separationRamp, 0.015, start.separation);
        setUp (lowRamp, 0.015, start.low);
        setUp (highRamp, 0.015, start.high);
        setUp (stereoRamp, 0.015, 1.0);

        const double k = 2.0 * 4.0 * fs;
        const double o = 0.00163351 * k;
        const double t = k * k * 38300.0 * 255000.0 * 4.7e-9 * 1e-9;
        const double q = 1.0 / ((o + 1.0) + t);
        b0 = q * (k * 255000.0 * 4.7e-9);
        a1 = q * (2.0 * (1.0 - t));
        a2 = q * ((1.0 - o) + t);
        send.setSize (2, maxBlockSize);
    }

    int latency() const { return e; }

    void render (float* left, float* right, int n, const CircuitSettings& now)
    {
        stereoRamp.setTargetValue (now.mono > 0.5f ? 0.0 : 1.0);
        headroomRamp.setTargetValue (now.headroom);
        gainRamp.setTargetValue (now.gain);
        separationRamp.setTargetValue (now.separation);
        lowRamp.setTargetValue (now.low);
        highRamp.setTargetValue (now.high);

        for (int start = 0; start < n; start += maxBlock)
            subBlock (left + start, right + start, std::min (n - start, maxBlock));
    }

private:
    void subBlock (float* left, float* right, int len)
    {
        std::vector<float> g ((size_t) len), s ((size_t) len);
        sendScaledMid (left, right, len, g, s);

        juce::dsp::AudioBlock<float> block (send.getArrayOfWritePointers(), 2, 0, (size_t) len);
        auto up = oversampler.processSamplesUp (block);
        runNetworkOversampled (up, len, g, s);
        oversampler.processSamplesDown (block);

        recombine (left, right, len);
    }

    /** The base-rate front end: the mid scaled by the gain ramp, its share
        for the network (send 0) and the mid itself (send 1) for the
        oversampler; the scaled mid also goes into the delay line, whose
        output takes the left channel's place. The per-sample gain and
        separation go to g and s. */
    void sendScaledMid (float* left, const float* right, int len, std::vector<float>& g, std::vector<float>& s)
    {
        for (int j = 0; j < len; ++j)
        {
            const double gain = gainRamp.getNextValue() * gainScale245F;
            const float mid = monoInput ? left[j] : (float) (((double) left[j] + (double) right[j]) * 0.5);
            const double separation = separationRamp.getNextValue() * 0.1;
            const float a0 = (float) (mid * gain);
            send.setSample (0, j, (float) (a0 * separation));
            send.setSample (1, j, mid);
            g[(size_t) j] = (float) gain;
            s[(size_t) j] = (float) separation;
            delay[(size_t) index] = a0;
            index = (index + 1) % (e + 1);
            left[j] = delay[(size_t) index];
        }
    }

    /** Four oversampled samples per base sample, the base-rate ramps
        advancing once for each four. */
    void runNetworkOversampled (juce::dsp::AudioBlock<float>& up, int len, const std::vector<float>& g, const std::vector<float>& s)
    {
        float* u0 = up.getChannelPointer (0);
        float* u1 = up.getChannelPointer (1);

        for (int i = 0; i < len; ++i)
        {
            const double low = lowRamp.getNextValue(), high = highRamp.getNextValue();
            tuneDimensions (low, high);

            const double h = headroomRamp.getNextValue(), w = stereoRamp.getNextValue();
            const double gi = g[(size_t) i], si = s[(size_t) i];

            for (int p = 4 * i; p < 4 * i + 4; ++p)
                stagesAt (u0[p], u1[p], gi, si, h, w);
        }
    }

    /** The two first-order sections' gains, worked out again only when a control moved. */
    void tuneDimensions (double low, double high)
    {
        if (! juce::exactlyEqual (low, lastLow) || ! juce::exactlyEqual (high, lastHigh))
        {
            gainLow = 1.0 / ((2.0 * 4.0 * fs) * ((10.0 - low) * 2500.0 + 2200.0) * 4.7e-8 + 1.0);
            gainHigh = 1.0 / ((2.0 * 4.0 * fs) * ((10.0 - high) * 2500.0 + 2200.0) * 4.7e-9 + 1.0);
            lastLow = low;
            lastHigh = high;
        }
    }

public:
    /** The input and gain stages on one oversampled sample of the mid: the
        residue their saturation adds (none without `saturating`), the mid as
        they deliver it, and the phase network's input, made of the residue
        and the scaled mid. */
    struct InputStages
    {
        double residue, deliveredMid, networkIn;
    };

    static InputStages inputStagesAt (double mid, double scaledMid, double gi, double si, double h, double w, bool saturating = true)
    {
        const double a = mid * gi;
        const double sat = softClip (softClip (mid, inputStageCeiling) * gi, gainStageCeiling);
        const double residue = saturating ? (sat - a) * h : 0.0;
        return { residue, a + residue, (residue * si + scaledMid) * w };
    }

    /** The output stages on one oversampled sample: the side and the residue
        that go down to the final mix, from the network's side, the delivered
        mid and the input stages' residue. */
    struct OutputStages
    {
        float side, residue;
    };

    static OutputStages outputStagesAt (double side, double deliveredMid, double residue, double h)
    {
        const double d = deliveredMid - side;
        const double nR = (softClip (d, outputStageCeiling) - d) * h;
        const double lp = (deliveredMid + side) - nR;
        const double nL = (softClip (lp, outputStageCeiling) - lp) * h * 0.5;
        return { (float) ((side - nR) + nL), (float) (nL + residue) };
    }

private:
    /** One oversampled sample through the saturating stages and the
        network: the network's share arrives in x0 and the mid in x1; the
        two outputs replace them, aligned to whole base-rate samples. */
    void stagesAt (float& x0Out, float& x1Out, double gi, double si, double h, double w)
    {
        const auto in = inputStagesAt (x1Out, x0Out, gi, si, h, w);
        const double side = phaseNetwork (in.networkIn);
        auto [outA, outB] = outputStagesAt (side, in.deliveredMid, in.residue, h);

        if (alignLength > 0)
        {
            std::swap (outA, alignA[(size_t) alignIndex]);
            std::swap (outB, alignB[(size_t) alignIndex]);
            alignIndex = (alignIndex + 1) % alignLength;
        }

        x0Out = outA;
        x1Out = outB;
    }

    /** The side the phase network makes of its input u: the fixed
        second-order section, then the low and the high dimension sections. */
    double phaseNetwork (double u)
    {
        const double bp = b0 * u + z1;
        const double phase = bp * 1.8182979810886786 + u * (-0.6644518272425249);
        z1 = z2 - a1 * bp;
        z2 = -(b0 * u + a2 * bp);

        const double vL = phase - stateLow, wL = gainLow * vL;
        const double lowOut = 2.0 * (vL - wL) - phase;
        stateLow += 2.0 * wL;

        const double vH = lowOut - stateHigh, wH = gainHigh * vH;
        stateHigh += 2.0 * wH;
        return ((vH - wH) * 6.016666666666667 + lowOut * (-3.01)) / 2.006666666666667;
    }

    /** Back at the base rate: the delayed scaled mid and the two outputs make left and right. */
    void recombine (float* left, float* right, int len)
    {
        for (int j = 0; j < len; ++j)
        {
            const float t = send.getSample (1, j) + left[j];
            right[j] = t - send.getSample (0, j);
            left[j] = send.getSample (0, j) + t;
        }
    }

    double fs;
    int maxBlock;
    bool monoInput;
    juce::dsp::Oversampling<float> oversampler;
    int e = 0, index = 0, alignLength = 0, alignIndex = 0;
    std::vector<float> delay;
    float alignA[4] {}, alignB[4] {};
    LinearRamp headroomRamp, gainRamp, separationRamp, lowRamp, highRamp, stereoRamp;
    double b0 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0, stateLow = 0, stateHigh = 0;
    double gainLow = 0, gainHigh = 0, lastLow = -1, lastHigh = -1;
    juce::AudioBuffer<float> send;
};

/** The original circuit, from preparation on. */
class ReferenceOriginal
{
public:
    ReferenceOriginal (double sampleRate, int latency, const CircuitSettings& start, bool monoBus)
        : fs (sampleRate), monoInput (monoBus), delayLeft ((size_t) latency + 1), delayRight ((size_t) latency + 1)
    {
        width.reset (fs, 0.02);
        width.setCurrentAndTargetValue ((double) (0.01f * start.width));
        range.reset (fs, 0.04);
        range.setCurrentAndTargetValue (start.range);
        stereo.reset (fs, 0.015);
        stereo.setCurrentAndTargetValue (1.0);
    }

    void render (float* left, float* right, int n, const CircuitSettings& now)
    {
        width.setTargetValue ((double) (0.01f * now.width));
        range.setTargetValue (now.range);
        stereo.setTargetValue (now.mono > 0.5f ? 0.0 : 1.0);

        for (int i = 0; i < n; ++i)
        {
            const double l = left[i], r = monoInput ? left[i] : right[i];
            const double hz = range.getNextValue();
            if (phase == 0)
            {
                tune (sections[0], hz);
                tune (sections[1], hz * 4.285714285714286);
            }

            const double m = (l + r) * 0.5;
            const double w = width.getNextValue();
            double bp[2], step[2], ap[2];
            for (int k = 0; k < 2; ++k)
            {
                auto& s = sections[k];
                bp[k] = s.svfGain * (s.ic1 + s.g * (m - s.ic2));
                const double x = 1.25 * bp[k];
                step[k] = s.apGain * (x - s.ap);
                ap[k] = 2.0 * (s.ap + step[k]) - x;
            }

            const double side = stereo.getNextValue() * (w * (1.38 * ap[0] + (-1.18 * ap[1])) + (l - r) * 0.5);
            delayLeft[(size_t) index] = (float) (m + side);
            delayRight[(size_t) index] = (float) (m - side);
            index = (index + 1) % (int) delayLeft.size();
            left[i] = delayLeft[(size_t) index];
            right[i] = delayRight[(size_t) index];

            for (int k = 0; k < 2; ++k)
            {
                auto& s = sections[k];
                s.ic1 = 2.0 * bp[k] - s.ic1;
                s.ic2 = 2.0 * (s.ic2 + s.g * bp[k]) - s.ic2;
                s.ap = s.ap + 2.0 * step[k];
            }

            phase = (phase + 1) % 16;
        }
    }

private:
    struct Section { double g = 0, svfGain = 1, apGain = 0, ic1 = 0, ic2 = 0, ap = 0; };

    void tune (Section& s, double hz) const
    {
        const double limited = std::min (0.42 * fs, hz);
        s.g = std::tan (limited * juce::MathConstants<double>::pi / fs);
        s.svfGain = 1.0 / ((s.g + 1.25) * s.g + 1.0);
        s.apGain = s.g / (s.g + 1.0);
    }

    double fs;
    bool monoInput;
    LinearRamp width, range, stereo;
    Section sections[2];
    int phase = 0, index = 0;
    std::vector<float> delayLeft, delayRight;
};

} // namespace coriel::test
