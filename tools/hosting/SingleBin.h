#pragma once

// Header only, and needing nothing but the framework's core, so that the
// tests measure a rendered signal the very way the tool's response plots do
// without linking the tool.

#include <juce_core/juce_core.h>

#include <complex>
#include <cstddef>

namespace coriel::render
{

/** One bin of the discrete-time Fourier transform of `count` samples, at any
    frequency (not only a multiple of sampleRate / count): the sum of
    x[n] e^(-j 2 pi f n / fs), unscaled. A fraction of a bin costs nothing
    here, where an FFT would need the signal cut to a whole number of cycles.
    The phase advances by complex multiplication rather than a sine and
    cosine per sample. */
inline std::complex<double> transformAt (const float* samples, size_t count, double frequency, double sampleRate)
{
    const auto step = std::polar (1.0, -juce::MathConstants<double>::twoPi * frequency / sampleRate);
    std::complex<double> rotor { 1.0, 0.0 }, sum;

    for (size_t n = 0; n < count; ++n)
    {
        sum += (double) samples[n] * rotor;
        rotor *= step;

        if ((n & 1023) == 1023)
            rotor /= std::abs (rotor); // keep rounding from shrinking or growing it
    }

    return sum;
}

} // namespace coriel::render
