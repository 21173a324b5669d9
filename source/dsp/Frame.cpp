#include "shell/Processor.h"

namespace coriel
{

// Every output path lags the input by e = ceil (oversampler latency) samples:
// the 245F circuit through its oversampler, whose way down lags by the
// fraction that makes it whole, the original circuit through circuitDelay,
// and bypass through dryDelay.

void Processor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    sampleRate = newSampleRate;
    maxBlock = std::max (1, samplesPerBlock);

    sendBuffer.setSize (2, maxBlock);
    controlBuffer.setSize (3, maxBlock); // the 245F gains, separations and gain-scaled mids

    oversampler.initProcessing ((size_t) maxBlock, HalfBandOversampler::Latency::wholeSamples);
    const int latency = (int) oversampler.getLatencyInSamples();
    setLatencySamples (latency);

    dryDelay.setSize (2, std::max (1, latency));
    dryDelay.clear();
    dryOut.setSize (2, maxBlock);
    dryDelayIndex = 0;

    circuitDelay.setSize (2, latency + 1);
    circuitDelay.clear();
    circuitDelayIndex = 0;

    // The circuit in effect is taken from the request without a fade.
    renderingOriginal = useOriginalCircuit.load();
    circuitFade.reset (sampleRate, 0.008);
    circuitFade.setCurrentAndTargetValue (1.0f);

    prepare245F();
    prepareOriginal();
}

void Processor::startControlsAtPresentValues() noexcept
{
    start245FControls();
    startOriginalControls();
}

void Processor::releaseResources() {}

void Processor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    trackDry (buffer, nullptr);
    renderWet (buffer);
}

void Processor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();

    // The wet path keeps running under bypass, so its ramps, states and any
    // pending changeover move on; its output is then replaced by the dry
    // input delayed by the same latency.
    for (int start = 0; start < numSamples; start += maxBlock)
    {
        const int count = std::min (numSamples - start, maxBlock);
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), 2, start, count);

        trackDry (piece, &dryOut);
        renderWet (piece);

        for (int channel = 0; channel < 2; ++channel)
            piece.copyFrom (channel, 0, dryOut, channel, 0, count);
    }
}

int Processor::rightInputChannel() const noexcept
{
    // A mono input bus on the stereo output: channel 0 stands in for the right input.
    return getTotalNumInputChannels() == 1 ? 0 : 1;
}

void Processor::trackDry (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>* output) noexcept
{
    const int lineLength = dryDelay.getNumSamples();
    const int numSamples = input.getNumSamples();
    const int sourceChannels[2] = { 0, rightInputChannel() };
    int position = 0;

    // Only the last lineLength samples of a long block survive in the line:
    // skip writing the rest, landing on the same slot as writing it all would.
    if (output == nullptr && numSamples > lineLength)
    {
        dryDelayIndex = (dryDelayIndex + (numSamples - lineLength) % lineLength) % lineLength;
        position = numSamples - lineLength;
    }

    while (position < numSamples)
    {
        const int count = std::min (lineLength - dryDelayIndex, numSamples - position);

        for (int channel = 0; channel < 2; ++channel)
        {
            if (output != nullptr)
                output->copyFrom (channel, position, dryDelay, channel, dryDelayIndex, count);

            dryDelay.copyFrom (channel, dryDelayIndex, input, sourceChannels[channel], position, count);
        }

        position += count;
        dryDelayIndex += count;

        if (dryDelayIndex == lineLength)
            dryDelayIndex = 0;
    }
}

} // namespace coriel
