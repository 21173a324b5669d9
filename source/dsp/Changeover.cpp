#include "shell/Processor.h"

namespace coriel
{

namespace
{
    // A changeover is cut into chunks this long; the switch can only happen at
    // a chunk start, once the fade-out has reached silence.
    constexpr int changeoverChunk = 64;
} // namespace

void Processor::renderWet (juce::AudioBuffer<float>& buffer) noexcept
{
    const bool requested = useOriginalCircuit.load();

    if (renderingOriginal == requested && juce::exactlyEqual (circuitFade.getCurrentValue(), 1.0f))
    {
        circuitFade.setTargetValue (1.0f);
        render (buffer);
        return;
    }

    const int numSamples = buffer.getNumSamples();

    for (int start = 0; start < numSamples; start += changeoverChunk)
    {
        if (renderingOriginal != requested && juce::exactlyEqual (circuitFade.getCurrentValue(), 0.0f))
        {
            // Silent now: swap circuits, each starting from cleared delays and filters.
            renderingOriginal = requested;
            circuitDelay.clear();
            reset245F();
            resetOriginal();
        }

        circuitFade.setTargetValue (renderingOriginal == requested ? 1.0f : 0.0f);

        const int count = std::min (numSamples - start, changeoverChunk);
        juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), 2, start, count);
        render (chunk);

        auto* left = chunk.getWritePointer (0);
        auto* right = chunk.getWritePointer (1);

        for (int i = 0; i < count; ++i)
        {
            const float gain = circuitFade.getNextValue();
            left[i] *= gain;
            right[i] *= gain;
        }
    }
}

void Processor::render (juce::AudioBuffer<float>& buffer) noexcept
{
    widthRamp.setTargetValue (widthFactor());
    rangeRamp.setTargetValue ((double) rangeValue.read());
    stereoRamp.setTargetValue (monoValue.read() > 0.5f ? 0.0 : 1.0);

    if (renderingOriginal)
        renderOriginal (buffer);
    else
        render245F (buffer);
}

} // namespace coriel
