#include "Demo.h"

#include <cmath>

namespace coriel::render
{
namespace
{

constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr double beatSeconds = 0.5; // 120 beats per minute

/** A pitch-dropping sine with a fast decay: the body of a kick drum. */
void addKick (float* out, int start, int length, double rate)
{
    double phase = 0.0;

    for (int n = 0; n < length; ++n)
    {
        const auto t = n / rate;
        phase += twoPi * (50.0 + 100.0 * std::exp (-t * 30.0)) / rate;
        out[start + n] += (float) (0.9 * std::exp (-t * 14.0) * std::sin (phase));
    }
}

/** A decaying noise burst, brighter for short decays: snare or hi-hat. */
void addNoiseHit (float* out, int start, int length, double rate, double decay, double level, juce::Random& random)
{
    double previous = 0.0;

    for (int n = 0; n < length; ++n)
    {
        const auto white = random.nextDouble() * 2.0 - 1.0;
        const auto bright = white - previous; // first difference: tilts the noise towards the top
        previous = white;
        out[start + n] += (float) (level * std::exp (-(n / rate) * decay) * bright);
    }
}

void addDrums (juce::AudioBuffer<float>& audio, double rate, juce::Random& random)
{
    auto* out = audio.getWritePointer (0);
    const auto beats = (int) (demoSeconds / beatSeconds);
    const auto hitLength = (int) (0.25 * rate);

    for (int beat = 0; beat < beats; ++beat)
    {
        const auto start = (int) (beat * beatSeconds * rate);
        const auto offbeat = (int) ((beat + 0.5) * beatSeconds * rate);
        const auto room = audio.getNumSamples() - start;

        if (beat % 2 == 0)
            addKick (out, start, juce::jmin (hitLength, room), rate);
        else
            addNoiseHit (out, start, juce::jmin (hitLength, room), rate, 22.0, 0.35, random);

        addNoiseHit (out, offbeat, juce::jmin ((int) (0.03 * rate), audio.getNumSamples() - offbeat), rate, 160.0, 0.25, random);
    }
}

/** A soft sawtooth-like tone: six harmonics falling as 1/k. */
double tone (double frequency, double t)
{
    double sum = 0.0;

    for (int k = 1; k <= 6; ++k)
        sum += std::sin (twoPi * k * frequency * t) / k;

    return sum;
}

void addChords (juce::AudioBuffer<float>& audio, double rate)
{
    // C major seventh, then A minor seventh, in the octave below middle C.
    const double chords[2][4] = { { 130.81, 164.81, 196.00, 246.94 }, { 110.00, 130.81, 164.81, 196.00 } };
    const auto half = demoSeconds / 2.0;
    auto* out = audio.getWritePointer (0);

    for (int n = 0; n < audio.getNumSamples(); ++n)
    {
        const auto t = n / rate;
        const auto which = t < half ? 0 : 1;
        const auto local = t - which * half;
        const auto envelope = juce::jmin (1.0, local / 0.3) * juce::jmin (1.0, (half - local) / 0.2);
        double sum = 0.0;

        for (auto frequency : chords[which])
            sum += tone (frequency, t);

        out[n] += (float) (0.06 * envelope * sum);
    }
}

/** Pink noise by Paul Kellet's economy filter: three one-pole sections. */
void addPinkNoise (juce::AudioBuffer<float>& audio, double level, juce::Random& random)
{
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
    auto* out = audio.getWritePointer (0);

    for (int n = 0; n < audio.getNumSamples(); ++n)
    {
        const auto white = random.nextDouble() * 2.0 - 1.0;
        b0 = 0.99765 * b0 + white * 0.0990460;
        b1 = 0.96300 * b1 + white * 0.2965164;
        b2 = 0.57000 * b2 + white * 1.0526913;
        out[n] += (float) (level * (b0 + b1 + b2 + white * 0.1848));
    }
}

} // namespace

juce::AudioBuffer<float> makeDemo (double sampleRate)
{
    juce::AudioBuffer<float> audio (1, (int) (demoSeconds * sampleRate));
    audio.clear();
    juce::Random random (5);

    addDrums (audio, sampleRate, random);
    addChords (audio, sampleRate);
    addPinkNoise (audio, 0.02, random);

    // Peak at -3 dBFS, with short fades so the render starts and ends cleanly.
    const auto peak = audio.getMagnitude (0, 0, audio.getNumSamples());
    audio.applyGain (juce::Decibels::decibelsToGain (-3.0f) / peak);
    const auto fade = (int) (0.01 * sampleRate);
    audio.applyGainRamp (0, audio.getNumSamples() - fade, fade, 1.0f, 0.0f);

    return audio;
}

juce::AudioBuffer<float> makePinkNoise (double sampleRate, double seconds, double rmsDb)
{
    juce::AudioBuffer<float> noise (1, (int) (seconds * sampleRate));
    noise.clear();
    juce::Random random (7);
    addPinkNoise (noise, 1.0, random);

    const auto rms = noise.getRMSLevel (0, 0, noise.getNumSamples());
    noise.applyGain (juce::Decibels::decibelsToGain ((float) rmsDb) / rms);
    return noise;
}

} // namespace coriel::render
