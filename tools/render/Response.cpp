#include "Response.h"
#include "Hosting.h"

#include "Session.h"
#include "SingleBin.h"

#include <cmath>

namespace coriel::render
{
namespace
{

constexpr float impulseLevel = 0.0625f; // -24 dBFS
constexpr int frequencyCount = 480;

struct ImpulseResponse
{
    std::vector<float> left, right;
};

/** Renders an impulse in host-sized blocks and keeps what follows the
    reported latency. */
ImpulseResponse renderImpulse (juce::AudioPluginInstance& probe, const ProbeSetup& setup)
{
    const auto latency = probe.getLatencySamples();
    const auto length = (int) juce::nextPowerOfTwo ((int) setup.sampleRate);
    const auto total = latency + length;
    ImpulseResponse response { std::vector<float> ((size_t) length), std::vector<float> ((size_t) length) };
    juce::AudioBuffer<float> block (2, setup.blockSize);
    juce::MidiBuffer midi;

    for (int done = 0; done < total; done += setup.blockSize)
    {
        const auto count = juce::jmin (setup.blockSize, total - done);
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, count);
        view.clear();

        if (done == 0)
            for (int channel = 0; channel < setup.inputChannels; ++channel)
                view.setSample (channel, 0, impulseLevel);

        hosting::processBlock (probe, view, midi, setup.bypass);

        for (int n = 0; n < count; ++n)
        {
            const auto index = done + n - latency;

            if (index >= 0)
            {
                response.left[(size_t) index] = view.getSample (0, n) / impulseLevel;
                response.right[(size_t) index] = view.getSample (1, n) / impulseLevel;
            }
        }
    }

    return response;
}

/** A plug-in may glide some controls from a start value after being
    prepared (this one fades Mono in over 15 ms): silence first, longer than
    any such glide, so that what is measured is the setting itself. Silence
    leaves the filters at rest. */
void settle (juce::AudioPluginInstance& probe, const ProbeSetup& setup)
{
    constexpr double settleSeconds = 0.25;
    juce::AudioBuffer<float> block (2, setup.blockSize);
    juce::MidiBuffer midi;

    for (int done = 0; done < (int) (settleSeconds * setup.sampleRate); done += setup.blockSize)
    {
        block.clear();

        hosting::processBlock (probe, block, midi, setup.bypass);
    }
}

std::vector<double> logFrequencies (double sampleRate)
{
    const auto top = juce::jmin (highestFrequency, 0.49 * sampleRate);
    std::vector<double> frequencies;

    for (int i = 0; i < frequencyCount; ++i)
        frequencies.push_back (lowestFrequency * std::pow (top / lowestFrequency, i / (frequencyCount - 1.0)));

    return frequencies;
}

} // namespace

double Response::phaseDifference (size_t i) const
{
    return juce::radiansToDegrees (std::arg (left[i] * std::conj (right[i])));
}

size_t Response::nearest (double frequency) const
{
    size_t best = 0;

    for (size_t i = 1; i < frequencies.size(); ++i)
        if (std::abs (std::log (frequencies[i] / frequency)) < std::abs (std::log (frequencies[best] / frequency)))
            best = i;

    return best;
}

std::unique_ptr<juce::AudioPluginInstance> prepareProbe (juce::AudioPluginInstance& configured, const ProbeSetup& setup)
{
    auto probe = loadPlugin (setup.bundle, setup.sampleRate, setup.blockSize);
    chooseLayout (*probe, setup.inputChannels);
    copyState (configured, *probe);
    probe->setNonRealtime (true);
    hosting::hostingOf (*probe).prepareForPlayback (*probe, setup.sampleRate, setup.blockSize);
    settle (*probe, setup);
    return probe;
}

Response measureResponse (juce::AudioPluginInstance& configured, const ProbeSetup& setup)
{
    auto probe = prepareProbe (configured, setup);
    const auto impulse = renderImpulse (*probe, setup);
    probe->releaseResources();

    Response response;
    response.frequencies = logFrequencies (setup.sampleRate);

    for (auto frequency : response.frequencies)
    {
        response.left.push_back (transformAt (impulse.left.data(), impulse.left.size(), frequency, setup.sampleRate));
        response.right.push_back (transformAt (impulse.right.data(), impulse.right.size(), frequency, setup.sampleRate));
    }

    return response;
}

} // namespace coriel::render
