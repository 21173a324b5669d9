#include "Measure.h"

#include <cmath>
#include <limits>

namespace coriel::render
{

namespace
{
constexpr size_t traceLength = 200000;

double toDb (double gain)
{
    return gain > 0.0 ? 20.0 * std::log10 (gain) : -std::numeric_limits<double>::infinity();
}
} // namespace

double Measurement::Sums::correlation() const
{
    const auto energy = ll * rr;
    return energy > 0.0 ? lr / std::sqrt (energy) : 0.0;
}

Measurement::Measurement (double sampleRate, juce::int64 expectedLength)
    : hopLength (juce::jmax (1, juce::roundToInt (hopSeconds * sampleRate))),
      traceStride (juce::jmax ((juce::int64) 1, expectedLength / (juce::int64) traceLength))
{
    points.reserve (traceLength + 1);
}

void Measurement::add (const float* leftSamples, const float* rightSamples, int count)
{
    for (int n = 0; n < count; ++n)
        addSample (leftSamples[n], rightSamples[n]);
}

void Measurement::addSample (float l, float r)
{
    const double values[] = { l, r, 0.5 * ((double) l + r), 0.5 * ((double) l - r) };

    for (size_t channel = 0; channel < 4; ++channel)
    {
        peaks[channel] = std::max (peaks[channel], std::abs (values[channel]));
        squares[channel] += values[channel] * values[channel];
    }

    const Sums sample { (double) l * r, (double) l * l, (double) r * r };
    total.add (sample);
    hop.add (sample);

    if (++inHop == hopLength)
    {
        hops.push_back (hop);
        hop = {};
        inHop = 0;
    }

    if (samples % traceStride == 0 && points.size() < traceLength)
        points.emplace_back (l, r);

    ++samples;
}

double Measurement::peakDb (Channel channel) const
{
    return toDb (peaks[(size_t) channel]);
}

double Measurement::rmsDb (Channel channel) const
{
    return samples > 0 ? toDb (std::sqrt (squares[(size_t) channel] / (double) samples)) : toDb (0.0);
}

double Measurement::correlation() const
{
    return total.correlation();
}

std::vector<float> Measurement::correlationOverTime() const
{
    const auto silence = std::pow (10.0, -90.0 / 10.0) * hopLength * hopsPerWindow;
    std::vector<float> values;

    for (size_t first = 0; first + hopsPerWindow <= hops.size(); ++first)
    {
        Sums window;

        for (size_t h = first; h < first + hopsPerWindow; ++h)
            window.add (hops[h]);

        const auto quiet = window.ll < silence && window.rr < silence;
        values.push_back (quiet ? std::numeric_limits<float>::quiet_NaN() : (float) window.correlation());
    }

    return values;
}

} // namespace coriel::render
