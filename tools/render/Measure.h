#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

namespace coriel::render
{

/** Levels, correlation and a goniometer trace of a stereo stream, gathered
    block by block while it is written. */
class Measurement
{
public:
    enum Channel { left, right, mid, side };

    /** `expectedLength` only sizes the goniometer trace. */
    Measurement (double sampleRate, juce::int64 expectedLength);

    void add (const float* leftSamples, const float* rightSamples, int count);

    juce::int64 length() const { return samples; }
    double peakDb (Channel channel) const;
    double rmsDb (Channel channel) const;

    /** Over the whole stream: sum(LR) / sqrt(sum(LL) sum(RR)); 0 if a channel is silent. */
    double correlation() const;

    /** The same over 100 ms windows every 25 ms; NaN where the window is
        silent (both channels below -90 dBFS RMS). */
    std::vector<float> correlationOverTime() const;
    double windowHopSeconds() const { return hopSeconds; }
    double windowSeconds() const { return hopSeconds * hopsPerWindow; }

    /** Every n-th (left, right) pair, so that the trace stays a few hundred
        thousand points long. */
    const std::vector<juce::Point<float>>& trace() const { return points; }

private:
    struct Sums
    {
        double lr = 0.0, ll = 0.0, rr = 0.0;

        void add (const Sums& other) { lr += other.lr; ll += other.ll; rr += other.rr; }
        double correlation() const;
    };

    static constexpr double hopSeconds = 0.025;
    static constexpr int hopsPerWindow = 4;

    void addSample (float l, float r);

    juce::int64 samples = 0;
    std::array<double, 4> peaks {}, squares {};
    Sums total;

    int hopLength;
    int inHop = 0;
    Sums hop;
    std::vector<Sums> hops;

    juce::int64 traceStride;
    std::vector<juce::Point<float>> points;
};

} // namespace coriel::render
