#include "dsp/HalfBandOversampler.h"

#include <algorithm>

namespace coriel
{

namespace
{
    using HalfBand = HalfBandOversampler::HalfBand;

    HalfBand designHalfBand (float transitionWidth, float stopbandDecibels)
    {
        const auto design = juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (transitionWidth, stopbandDecibels);
        const float* taps = design->getRawCoefficients();

        HalfBand filter;
        filter.order = (int) design->getFilterOrder();
        filter.span = filter.order / 2;
        // A half-band design has order 4k + 2: an odd span, so the centre tap
        // and every zero tap fall where the kernels' sums expect them.
        jassert (filter.order % 4 == 2);

        for (int k = 0; k < filter.span; k += 2)
            filter.pairTaps.push_back (taps[k]);

        filter.centreTap = taps[filter.span];
        return filter;
    }
} // namespace

void HalfBandOversampler::History::prepare (int pastLength, int maxNewSamples)
{
    past = pastLength;
    // Room for two blocks, so the past moves at most every other block.
    samples.assign ((size_t) (past + 2 * maxNewSamples + 64), 0.0f);
    writeIndex = past;
}

void HalfBandOversampler::History::clear() noexcept
{
    // Only the past is ever read before it is written: silence it.
    std::fill_n (samples.begin(), past, 0.0f);
    writeIndex = past;
}

float* HalfBandOversampler::History::makeRoom (int count) noexcept
{
    if (writeIndex + count > (int) samples.size())
    {
        std::copy (samples.begin() + (writeIndex - past), samples.begin() + writeIndex, samples.begin());
        writeIndex = past;
    }

    return samples.data() + writeIndex;
}

HalfBandOversampler::HalfBandOversampler()
{
    for (size_t n = 0; n < stages.size(); ++n)
    {
        const auto& settings = stageSettings[n];
        stages[n].up = designHalfBand (settings.transitionUp, settings.stopbandUp);
        stages[n].down = designHalfBand (settings.transitionDown, settings.stopbandDown);
    }
}

simd::HalfBandTaps HalfBandOversampler::HalfBand::taps() const noexcept
{
    return { pairTaps.data(), (int) pairTaps.size(), span, centreTap };
}

void HalfBandOversampler::initProcessing (size_t maxSamplesBeforeOversampling, Latency latency, const simd::HalfBandKernels& lanes)
{
    kernels = &lanes;

    // The filters' orders (4k + 2 each) make the fractional part of their
    // latency 0 or a half, so the top-up is 0 or 2 oversampled samples: a
    // whole pair of the stream that the way down splits into even and odd.
    const float topUp = (std::ceil (filterLatency()) - filterLatency()) * (float) factor;
    jassert (juce::exactlyEqual (topUp, 0.0f) || juce::exactlyEqual (topUp, 2.0f));
    wayDownLag = latency == Latency::wholeSamples ? (int) topUp / 2 : 0;

    const int base = std::max (1, (int) maxSamplesBeforeOversampling);
    const auto& [first, second] = stages;

    for (size_t c = 0; c < channels.size(); ++c)
    {
        auto& channel = channels[c];
        channel.firstUp.prepare (first.up.span, base);
        channel.secondUp.prepare (second.up.span, 2 * base);
        channel.secondDownEven.prepare (second.down.span + wayDownLag, 2 * base);
        channel.secondDownOdd.prepare ((second.down.span + 1) / 2 + wayDownLag, 2 * base);
        channel.firstDownEven.prepare (first.down.span, base);
        channel.firstDownOdd.prepare ((first.down.span + 1) / 2, base);
        channel.oversampled.assign ((size_t) (factor * base), 0.0f);
        channel.halfway.assign ((size_t) (2 * base), 0.0f);
        oversampledChannels[c] = channel.oversampled.data();
    }

    reset();
}

void HalfBandOversampler::reset() noexcept
{
    // The block buffers are written in full before each read; only the
    // filters' pasts carry from one block to the next.
    for (auto& channel : channels)
    {
        for (auto* history : { &channel.firstUp, &channel.secondUp, &channel.secondDownEven,
                               &channel.secondDownOdd, &channel.firstDownEven, &channel.firstDownOdd })
            history->clear();

        channel.silentRunAt4x = channel.silentRunAt2x = 0;
    }
}

float HalfBandOversampler::getLatencyInSamples() const noexcept
{
    return filterLatency() + (float) (2 * wayDownLag) / (float) factor;
}

float HalfBandOversampler::filterLatency() const noexcept
{
    // Each stage delays by half its two filters' orders at its own input rate.
    float latency = 0.0f;
    size_t rate = 1;

    for (const auto& stage : stages)
    {
        rate *= 2;
        latency += (float) (stage.up.order + stage.down.order) * 0.5f / (float) rate;
    }

    return latency;
}

juce::dsp::AudioBlock<float> HalfBandOversampler::processSamplesUp (const juce::dsp::AudioBlock<const float>& input) noexcept
{
    const int count = (int) input.getNumSamples();
    const size_t numUsed = std::min (input.getNumChannels(), (size_t) numChannels);
    const auto& [first, second] = stages;

    for (size_t c = 0; c < numUsed; ++c)
    {
        auto& channel = channels[c];
        const float* base = input.getChannelPointer (c);

        float* firstIn = channel.firstUp.makeRoom (count);
        for (int i = 0; i < count; ++i)
            firstIn[i] = 2.0f * base[i];

        float* secondIn = channel.secondUp.makeRoom (2 * count);
        kernels->interpolate (firstIn, first.up.taps(), secondIn, count, true);
        kernels->interpolate (secondIn, second.up.taps(), channel.oversampled.data(), 2 * count, false);

        channel.firstUp.advance (count);
        channel.secondUp.advance (2 * count);
    }

    upLength = (size_t) count;
    return juce::dsp::AudioBlock<float> (oversampledChannels, numUsed, (size_t) factor * upLength);
}

void HalfBandOversampler::processSamplesDown (juce::dsp::AudioBlock<float>& output) noexcept
{
    const int count = (int) output.getNumSamples();
    const size_t numUsed = std::min (output.getNumChannels(), (size_t) numChannels);
    const auto& [first, second] = stages;
    jassert ((size_t) count == upLength);

    // A stream that has been silent for a whole filter window and the block
    // (zeros of either sign) filters to +0: every output is a sum from +0 of
    // products of zeros. Such a block is written as +0 without the filter,
    // which also is what the filter would give; only the histories are kept.
    auto decimateUnlessSilent = [this] (int& silentRun, bool blockSilent, int blockLength, const HalfBand& filter, int lag,
                                        const float* even, const float* odd, float* decimated, int numDecimated) {
        silentRun = blockSilent ? std::min (silentRun + blockLength, silentRunLimit) : 0;

        if (silentRun >= blockLength + 2 * (filter.span + lag))
            std::fill_n (decimated, numDecimated, 0.0f);
        else
            kernels->decimate (even, odd, filter.taps(), decimated, numDecimated);
    };

    for (size_t c = 0; c < numUsed; ++c)
    {
        auto& channel = channels[c];

        float* secondEven = channel.secondDownEven.makeRoom (2 * count);
        float* secondOdd = channel.secondDownOdd.makeRoom (2 * count);
        const bool oversampledSilent = kernels->split (channel.oversampled.data(), secondEven, secondOdd, 2 * count);
        // The lag, if any, is where the filters' windows start in the histories.
        decimateUnlessSilent (channel.silentRunAt4x, oversampledSilent, 4 * count, second.down, wayDownLag, secondEven - wayDownLag,
                              secondOdd - wayDownLag, channel.halfway.data(), 2 * count);
        channel.secondDownEven.advance (2 * count);
        channel.secondDownOdd.advance (2 * count);

        float* firstEven = channel.firstDownEven.makeRoom (count);
        float* firstOdd = channel.firstDownOdd.makeRoom (count);
        const bool halfwaySilent = kernels->split (channel.halfway.data(), firstEven, firstOdd, count);
        decimateUnlessSilent (channel.silentRunAt2x, halfwaySilent, 2 * count, first.down, 0, firstEven, firstOdd,
                              output.getChannelPointer (c), count);
        channel.firstDownEven.advance (count);
        channel.firstDownOdd.advance (count);
    }
}

} // namespace coriel
