// The signal path measured as sound: exact delays, null tests, complementary
// outputs, all-pass magnitude, ramps, the changeover, block-size invariance
// and recovery from non-finite input. Every processing call is also checked
// for heap use (see process()).

#include "GainScale.h"
#include "SignalSupport.h"

#include "dsp/SoftClip.h"

#include "SingleBin.h"

namespace coriel::test
{
namespace
{

constexpr double pi = juce::MathConstants<double>::pi;

/** Output sample i should be input sample i - delay (silence before the start). */
void expectDelayedCopy (const std::vector<float>& output, const std::vector<float>& input, int delay, const char* what)
{
    for (size_t i = 0; i < output.size(); ++i)
    {
        const float expected = i < (size_t) delay ? 0.0f : input[i - (size_t) delay];
        ASSERT_EQ (output[i], expected) << what << " at sample " << i;
    }
}

//==============================================================================
TEST (Latency, ReportedLatencyIsTheOversamplerLatencyRoundedUp)
{
    const float lambda = oversamplerLatency();

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        auto processor = preparedProcessor (rate, 512);
        const int e = processor->getLatencySamples();
        EXPECT_EQ (e, (int) std::ceil (lambda)) << rate;
        EXPECT_GT (e, 0);

        // Preparing again reports the same latency and silences every delay line.
        process (*processor, noise (4000));
        processor->prepareToPlay (rate, 512);
        EXPECT_EQ (processor->getLatencySamples(), e);
        const auto afterwards = process (*processor, constant (2000, 0.0f, 0.0f));
        EXPECT_EQ (maxAbs (afterwards.left), 0.0f);
        EXPECT_EQ (maxAbs (afterwards.right), 0.0f);
    }
}

//==============================================================================
TEST (Bypass, OutputIsTheInputDelayedByTheLatency)
{
    const auto input = noise (6000, 0.9f, 7);

    struct Case { const char* name; int prepared; std::vector<int> blocks; bool mono; };
    const Case cases[] = {
        { "small blocks", 256, { 256 }, false },
        { "host blocks larger than prepared", 64, { 1000, 37, 4096 }, false },
        { "odd blocks", 512, { 1, 17, 300, 512 }, false },
        { "mono input bus", 256, { 256 }, true },
    };

    for (const auto& c : cases)
    {
        auto processor = preparedProcessor (48000.0, c.prepared, {}, false, c.mono);
        const int e = processor->getLatencySamples();
        const auto output = process (*processor, input, { c.blocks, [] (int) { return true; } });

        expectDelayedCopy (output.left, input.left, e, c.name);
        expectDelayedCopy (output.right, c.mono ? input.left : input.right, e, c.name);
    }
}

TEST (Bypass, TogglingKeepsTheTimingWithoutAGap)
{
    // Width 0 makes the original circuit an exact delay, so bypassed and
    // processed output must form one seamless delayed copy of the input.
    const auto input = noise (20000, 0.5f, 3);
    auto processor = preparedProcessor (44100.0, 512, { { "width", 0.0f } }, true);
    const int e = processor->getLatencySamples();

    const auto output = process (*processor, input, { { 512, 333, 1024 }, [] (int start) { return (start / 2000) % 2 == 1; } });

    expectDelayedCopy (output.left, input.left, e, "left");
    expectDelayedCopy (output.right, input.right, e, "right");
}

//==============================================================================
TEST (OriginalCircuit, NullTests)
{
    const auto input = noise (12000, 0.7f, 11);

    struct Case { const char* name; std::initializer_list<std::pair<const char*, float>> settings; bool mono; };
    const Case cases[] = {
        { "width 0", { { "width", 0.0f } }, false },
        { "width 0, range at its top", { { "width", 0.0f }, { "range", 1400.0f } }, false },
        { "mono on", { { "mono", 1.0f }, { "width", 150.0f } }, true },
    };

    for (const auto& c : cases)
    {
        auto processor = preparedProcessor (48000.0, 512, c.settings, true);
        const int e = processor->getLatencySamples();
        const auto output = process (*processor, input);
        const int settled = e + 720; // the stereo ramp fades the side out over 15 ms

        for (int i = settled; i < input.size(); ++i)
        {
            const auto j = (size_t) (i - e);
            const float expectedLeft = c.mono ? (float) (((double) input.left[j] + input.right[j]) * 0.5) : input.left[j];
            const float expectedRight = c.mono ? expectedLeft : input.right[j];
            ASSERT_EQ (output.left[(size_t) i], expectedLeft) << c.name << " at " << i;
            ASSERT_EQ (output.right[(size_t) i], expectedRight) << c.name << " at " << i;
        }

        if (! c.mono)
            expectDelayedCopy (output.left, input.left, e, c.name);
    }
}

TEST (OriginalCircuit, DcSettlesToTheInputAndSilenceStaysExact)
{
    for (bool monoBus : { false, true })
    {
        auto processor = preparedProcessor (48000.0, 512, {}, true, monoBus);
        const auto silent = process (*processor, constant (3000, 0.0f, 0.0f));
        EXPECT_EQ (maxAbs (silent.left), 0.0f);
        EXPECT_EQ (maxAbs (silent.right), 0.0f);

        const float right = monoBus ? 0.25f : -0.1f;
        const auto output = process (*processor, constant (48000, 0.25f, right));
        EXPECT_NEAR (output.left.back(), 0.25f, 1.0e-5f);
        EXPECT_NEAR (output.right.back(), monoBus ? 0.25f : right, 1.0e-5f);
    }
}

/** The side the original circuit synthesises from the mid, from its analog
    prototypes: band-pass 1.25 s / (s^2 + 1.25 s + 1) into all-pass (1 - s) / (1 + s),
    on the prewarped frequency axis, weighted +1.38 (range) and -1.18 (range x 30/7). */
std::complex<double> originalSideResponse (double frequency, double rangeHz, double sampleRate)
{
    auto section = [&] (double tunedTo)
    {
        const double limited = std::min (tunedTo, 0.42 * sampleRate);
        const std::complex<double> s (0.0, std::tan (pi * frequency / sampleRate) / std::tan (pi * limited / sampleRate));
        return (1.25 * s / (s * s + 1.25 * s + 1.0)) * ((1.0 - s) / (1.0 + s));
    };
    return 1.38 * section (rangeHz) - 1.18 * section (rangeHz * 30.0 / 7.0);
}

TEST (OriginalCircuit, SideFollowsTheResonantSections)
{
    struct Case { double rate; float range; double frequency; };
    const Case cases[] = {
        { 48000.0, 630.0f, 630.0 }, { 48000.0, 630.0f, 2700.0 }, { 48000.0, 630.0f, 150.0 },
        { 48000.0, 1400.0f, 5000.0 }, { 96000.0, 300.0f, 1000.0 },
        // At 8 kHz the upper section asks for 6 kHz and is held at 0.42 x fs.
        { 8000.0, 1400.0f, 3360.0 }, { 8000.0, 1400.0f, 1400.0 }, { 8000.0, 1400.0f, 2500.0 },
    };

    for (const auto& c : cases)
    {
        // A mono source: the output's side is the synthesised side alone.
        auto processor = preparedProcessor (c.rate, 512, { { "range", c.range } }, true);
        const int length = (int) c.rate;
        Signal input (length);
        for (int i = 0; i < length; ++i)
            input.left[(size_t) i] = input.right[(size_t) i] = (float) (0.5 * std::sin (2.0 * pi * c.frequency / c.rate * i));

        const auto output = process (*processor, input);
        std::vector<float> side ((size_t) length);
        for (size_t i = 0; i < side.size(); ++i)
            side[i] = 0.5f * (output.left[i] - output.right[i]);

        const int e = processor->getLatencySamples();
        const int window = length / 2;
        const auto measured = render::transformAt (side.data() + length - window, (size_t) window, c.frequency, c.rate)
                            / render::transformAt (input.left.data() + length - window - e, (size_t) window, c.frequency, c.rate);
        const auto range = (double) processor->parameterTree.getRawParameterValue ("range")->load();
        const auto expected = originalSideResponse (c.frequency, range, c.rate);
        EXPECT_NEAR (std::abs (measured - expected), 0.0, 2.0e-3) << c.rate << " Hz rate, " << c.frequency << " Hz";
    }
}

//==============================================================================
TEST (SoftClip, IdentityCeilingAndKnee)
{
    for (double ceiling : { inputStageCeiling, gainStageCeiling, outputStageCeiling })
    {
        const double kneeStart = ceiling - 0.015 * ceiling;
        const double kneeEnd = ceiling + 0.015 * ceiling;
        const double h = 1.0e-7 * ceiling;

        for (double x : { 0.0, 0.3 * ceiling, kneeStart })
            EXPECT_EQ (softClip (x, ceiling), x) << ceiling;

        for (double x : { kneeEnd, 1.2 * ceiling, 1.0e30 })
            EXPECT_EQ (softClip (x, ceiling), ceiling) << ceiling;

        // Continuous with slope 1 where the knee starts and slope 0 where it ends.
        EXPECT_NEAR (softClip (kneeStart + h, ceiling), kneeStart + h, 1.0e-12);
        EXPECT_NEAR ((softClip (kneeStart + 2 * h, ceiling) - softClip (kneeStart + h, ceiling)) / h, 1.0, 1.0e-4);
        EXPECT_NEAR ((softClip (kneeEnd - h, ceiling) - softClip (kneeEnd - 2 * h, ceiling)) / h, 0.0, 1.0e-4);
        EXPECT_NEAR (softClip (ceiling, ceiling), ceiling - 0.0075 * ceiling / 2.0, 1.0e-12) << "mid-knee";

        double previous = softClip (kneeStart, ceiling);
        for (double x = kneeStart; x <= kneeEnd; x += (kneeEnd - kneeStart) / 64.0)
        {
            const double y = softClip (x, ceiling);
            EXPECT_GE (y, previous);
            EXPECT_LE (y, ceiling);
            EXPECT_EQ (softClip (-x, ceiling), -y) << "odd symmetry";
            previous = y;
        }
    }
}

//==============================================================================
TEST (Circuit245F, MidIsTheGainScaledInputDelayedWithHeadroomOff)
{
    const auto input = noise (9000, 0.6f, 5);

    for (float separation : { 0.0f, 8.0f, 10.0f })
    {
        for (bool monoSwitch : { false, true })
        {
            auto processor = preparedProcessor (48000.0, 512, { { "headroom", 0.0f }, { "gain", 5.0f }, { "separation", separation }, { "low", 2.0f }, { "high", 9.0f }, { "mono", monoSwitch ? 1.0f : 0.0f } });
            const int e = processor->getLatencySamples();
            const auto output = process (*processor, input);
            const double g = (double) rawValue (*processor, "gain") * gainScale245F;

            for (int i = e; i < input.size(); ++i)
            {
                const auto j = (size_t) (i - e);
                const float mid = (float) (((double) input.left[j] + input.right[j]) * 0.5);
                const float scaledMid = (float) (mid * g);
                const float l = output.left[(size_t) i], r = output.right[(size_t) i];

                if (juce::exactlyEqual (separation, 0.0f))
                {
                    ASSERT_EQ (l, scaledMid) << i;
                    ASSERT_EQ (r, scaledMid) << i;
                }
                else
                {
                    const float side = 0.5f * std::abs (l - r);
                    ASSERT_NEAR (0.5f * (l + r), scaledMid, 2.0e-7f * (1.0f + side)) << i;
                }
            }
        }
    }
}

TEST (Circuit245F, NetworkIsAnAllPassFrom10HzTo20kHz)
{
    // A multi-tone on exact DFT bins; with the headroom off the circuit is
    // linear, so each tone's side amplitude over the same tone of the scaled
    // mid after the same oversampler round trip is the network's magnitude.
    constexpr double rate = 48000.0;
    constexpr int analysis = 1 << 16;
    constexpr int settle = 1 << 14;
    const double frequencies[] = { 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 15000, 20000 };

    std::vector<int> bins;
    for (double f : frequencies)
        bins.push_back ((int) std::round (f * analysis / rate));

    Signal input (settle + analysis);
    for (int i = 0; i < input.size(); ++i)
    {
        double x = 0.0;
        for (size_t k = 0; k < bins.size(); ++k)
            x += 0.04 * std::sin (2.0 * pi * bins[k] * i / analysis + 0.7 * (double) k);
        input.left[(size_t) i] = input.right[(size_t) i] = (float) x;
    }

    // The mid through the same oversampler alone.
    auto roundTrip = coriel::HalfBandOversampler::frameworkEquivalent();
    roundTrip.initProcessing (512);
    std::vector<float> reference = input.left;
    for (int start = 0; start < input.size(); start += 512)
    {
        float* channels[] = { reference.data() + start, reference.data() + start };
        juce::dsp::AudioBlock<float> block (channels, 1, 512);
        roundTrip.processSamplesUp (block);
        roundTrip.processSamplesDown (block);
    }

    for (float low : { 0.0f, 5.0f, 10.0f })
    {
        for (float high : { 0.0f, 5.0f, 10.0f })
        {
            auto processor = preparedProcessor (rate, 512, { { "headroom", 0.0f }, { "low", low }, { "high", high } });
            const auto output = process (*processor, input);
            const double scale = (double) rawValue (*processor, "gain") * gainScale245F
                               * (double) rawValue (*processor, "separation") * 0.1;

            std::vector<float> side (output.left.size());
            for (size_t i = 0; i < side.size(); ++i)
                side[i] = 0.5f * (output.left[i] - output.right[i]);

            for (size_t k = 0; k < bins.size(); ++k)
            {
                const auto toneIn = [&] (const std::vector<float>& x)
                { return std::abs (render::transformAt (x.data() + settle, analysis, bins[k], analysis)); };
                const double magnitude = toneIn (side) / (scale * toneIn (reference));
                EXPECT_NEAR (magnitude, 1.0, 0.005) << "low " << low << ", high " << high << ", " << frequencies[k] << " Hz";
            }
        }
    }
}

/** The side over the mid of the processor's output at `frequency`, for an
    impulse in: the whole network's response, headroom off. */
struct SideOverMid
{
    std::vector<float> side, mid;
    double rate;

    std::complex<double> at (double frequency) const
    {
        return render::transformAt (side.data(), side.size(), frequency, rate)
             / render::transformAt (mid.data(), mid.size(), frequency, rate);
    }
};

SideOverMid impulseResponse (double rate, const char* id, float value)
{
    constexpr int length = 1 << 13;
    auto processor = preparedProcessor (rate, 512, { { "headroom", 0.0f }, { "separation", 10.0f }, { id, value } });
    Signal impulse (length);
    impulse.left[0] = impulse.right[0] = 0.5f;
    const auto output = process (*processor, impulse);

    SideOverMid response { std::vector<float> (length), std::vector<float> (length), rate };
    for (size_t i = 0; i < (size_t) length; ++i)
    {
        response.side[i] = 0.5f * (output.left[i] - output.right[i]);
        response.mid[i] = 0.5f * (output.left[i] + output.right[i]);
    }
    return response;
}

/** The frequency around `guess` (Hz) at which f(u) of u = ln f peaks: a
    least-squares parabola over a symmetric window, re-centred on its vertex
    until the window sits symmetric about the peak. */
double peakOnLogAxis (const std::function<double (double)>& f, double guess)
{
    double centre = std::log (guess);

    for (int pass = 0; pass < 4; ++pass)
    {
        // Fit a + b x + c x^2 with x = u - centre on 41 points over +-0.4.
        double m[3][4] {};
        for (int k = -20; k <= 20; ++k)
        {
            const double x = 0.02 * k, y = f (std::exp (centre + x));
            const double powers[3] = { 1.0, x, x * x };
            for (int r = 0; r < 3; ++r)
            {
                for (int c = 0; c < 3; ++c)
                    m[r][c] += powers[r] * powers[c];
                m[r][3] += powers[r] * y;
            }
        }

        // The window is symmetric, so the odd sums vanish: b stands alone.
        const double b = m[1][3] / m[1][1];
        const double det = m[0][0] * m[2][2] - m[0][2] * m[2][0];
        const double c = (m[0][0] * m[2][3] - m[2][0] * m[0][3]) / det;
        centre += std::clamp (-b / (2.0 * c), -0.2, 0.2);
    }

    return std::exp (centre);
}

TEST (Circuit245F, DimensionTextsShowWhereTheSectionsTurnAQuarter)
{
    // A first-order all-pass turns a quarter turn at its corner, and there its
    // phase is also most sensitive to the corner: the phase difference between
    // two settings of one dimension control peaks at the geometric mean of
    // their two corners. Everything else in the path (the second-order
    // section, the other dimension section, the oversampler, the delays) is
    // the same in both and drops out, so the peak measures that section alone
    // on the processor's output.
    //
    // The sections are mapped by the bilinear transform at 4x the rate without
    // prewarping: the circuit's analog corner 1 / (2 pi R C), which the knob
    // shows, appears at fa = (4 fs / pi) atan (pi f / (4 fs)) on the output,
    // up to 2.4 % low at 15 kHz and 44.1 kHz. The peak is found on that warped
    // axis, where it must meet the shown corners' geometric mean to 0.1 %;
    // on the plain axis it lies within the warping below it.
    struct Case
    {
        const char* id;
        float from, to;
    };
    const Case cases[] = { { "low", 0.0f, 2.0f }, { "low", 4.0f, 6.0f }, { "low", 8.0f, 10.0f },
                           { "high", 0.0f, 2.0f }, { "high", 4.0f, 6.0f }, { "high", 8.0f, 10.0f } };

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const double oversampledRate = HalfBandOversampler::factor * rate;
        auto warped = [oversampledRate] (double analogHz) { return oversampledRate / pi * std::atan (pi * analogHz / oversampledRate); };

        for (const auto& c : cases)
        {
            auto processor = makeProcessor();
            auto& control = parameter (*processor, c.id);
            auto shownHz = [&control] (float value) { return control.getText (control.convertTo0to1 (value), 0).getDoubleValue(); };
            const double shownCorner = std::sqrt (shownHz (c.from) * shownHz (c.to));

            const auto from = impulseResponse (rate, c.id, c.from);
            const auto to = impulseResponse (rate, c.id, c.to);
            auto phaseDifferenceAt = [&] (double analogHz)
            {
                const double hz = warped (analogHz);
                return std::abs (std::arg (from.at (hz) / to.at (hz)));
            };

            const double measuredAnalog = peakOnLogAxis (phaseDifferenceAt, shownCorner);
            const double measured = warped (measuredAnalog);
            const auto where = juce::String (c.id) + " " + juce::String (c.from) + " to " + juce::String (c.to)
                             + " at " + juce::String (rate) + " Hz: shown " + juce::String (shownCorner, 1)
                             + " Hz, measured " + juce::String (measured, 1) + " Hz";

            EXPECT_NEAR (measuredAnalog / shownCorner, 1.0, 0.001) << where;
            EXPECT_LE (measured, shownCorner * 1.001) << where;
            EXPECT_GE (measured, warped (shownCorner) * 0.999) << where;
        }
    }
}

TEST (Circuit245F, ZeroGainFallsSilent)
{
    for (float headroom : { 0.0f, 1.0f })
    {
        auto processor = preparedProcessor (48000.0, 512, { { "gain", 0.0f }, { "headroom", headroom }, { "separation", 10.0f } });
        const auto output = process (*processor, noise (48000, 1.0f, 9));
        EXPECT_LT (maxAbs (output.left, 24000), 1.0e-6f) << headroom;
        EXPECT_LT (maxAbs (output.right, 24000), 1.0e-6f) << headroom;
    }
}

TEST (Circuit245F, HeadroomHoldsTheOutputsAtTheirCeiling)
{
    // Driven far into the output stages, each side stays at the stage ceiling
    // (plus the overshoot of a clipped wave once it is band-limited again).
    auto processor = preparedProcessor (48000.0, 512, { { "gain", 10.0f } });
    Signal input (24000);
    for (int i = 0; i < input.size(); ++i)
        input.left[(size_t) i] = input.right[(size_t) i] = (float) std::sin (2.0 * pi * 1000.0 / 48000.0 * i);
    const auto output = process (*processor, input);
    EXPECT_LT (maxAbs (output.left), 1.2f * (float) outputStageCeiling);
    EXPECT_LT (maxAbs (output.right), 1.2f * (float) outputStageCeiling);
    EXPECT_GT (maxAbs (output.right), 0.8f * (float) outputStageCeiling);
}

//==============================================================================
TEST (Processing, SameOutputForAnyBlockSize)
{
    const auto input = noise (20000, 0.8f, 21);
    std::mt19937 random (4);
    std::vector<int> randomSizes;
    for (int i = 0; i < 200; ++i)
        randomSizes.push_back (std::uniform_int_distribution<int> (0, 700) (random));

    struct Plan { const char* name; int prepared; std::vector<int> blocks; };
    const Plan plans[] = {
        { "blocks of 1", 512, { 1 } },
        { "blocks of 64", 512, { 64 } },
        { "blocks of 100", 512, { 100 } },
        { "blocks of 4096", 4096, { 4096 } },
        { "random sizes", 512, randomSizes },
        { "host blocks beyond the prepared size", 96, { 4096, 700 } },
    };

    for (bool original : { false, true })
    {
        for (bool monoBus : { false, true })
        {
            const std::initializer_list<std::pair<const char*, float>> settings = { { "width", 130.0f }, { "range", 900.0f }, { "gain", 6.0f }, { "low", 1.0f }, { "high", 8.0f } };
            auto reference = preparedProcessor (48000.0, 20000, settings, original, monoBus);
            const auto expected = process (*reference, input, { { 20000 } });

            for (const auto& plan : plans)
            {
                auto processor = preparedProcessor (48000.0, plan.prepared, settings, original, monoBus);
                const auto output = process (*processor, input, { plan.blocks });
                EXPECT_EQ (output.left, expected.left) << plan.name << (original ? " original" : " 245F");
                EXPECT_EQ (output.right, expected.right) << plan.name << (original ? " original" : " 245F");
            }
        }
    }
}

//==============================================================================
TEST (Ramps, ControlsGlideLinearlyOverTheirLength)
{
    // 245F with separation 0 and headroom off outputs the gain-scaled mid, so
    // a DC input shows the gain ramp itself.
    auto processor = preparedProcessor (48000.0, 512, { { "separation", 0.0f }, { "headroom", 0.0f }, { "gain", 2.0f } });
    const int e = processor->getLatencySamples();
    const int changeAt = 1024;
    const auto output = process (*processor, constant (4096, 1.0f, 1.0f),
                                 { { 512 }, {}, [&] (int start) { if (start == changeAt) setParameter (*processor, "gain", 8.0f); } });

    const float before = output.left[(size_t) (changeAt + e - 1)];
    const float after = output.left.back();
    EXPECT_FLOAT_EQ (before, (float) (2.0 * gainScale245F));
    EXPECT_FLOAT_EQ (after, (float) (8.0 * gainScale245F));

    const int length = 720; // 15 ms at 48 kHz
    const float step = (after - before) / length;
    for (int k = 1; k <= length; ++k)
        ASSERT_NEAR (output.left[(size_t) (changeAt + e - 1 + k)], before + step * (float) k, 2.0e-6f) << k;

    EXPECT_LT (output.left[(size_t) (changeAt + e - 1 + length - 1)], after);
    EXPECT_EQ (output.left[(size_t) (changeAt + e - 1 + length)], after);
}

TEST (Ramps, StereoRampStartsAtOneEvenWithMonoOn)
{
    // Width 0 and a pure side input: the output is the stereo ramp itself.
    for (double rate : { 44100.0, 48000.0 })
    {
        auto processor = preparedProcessor (rate, 512, { { "width", 0.0f }, { "mono", 1.0f } }, true);
        const int e = processor->getLatencySamples();
        const auto output = process (*processor, constant (4096, 0.5f, -0.5f));
        const int length = (int) std::floor (0.015 * rate);

        EXPECT_NEAR (output.left[(size_t) e], 0.5f * (1.0f - 1.0f / (float) length), 1.0e-6f);
        EXPECT_GT (output.left[(size_t) (e + length - 2)], 0.0f);
        EXPECT_EQ (output.left[(size_t) (e + length - 1)], 0.0f) << "the last step lands on 0";
        EXPECT_EQ (output.right[(size_t) (e + length - 1)], 0.0f);
    }
}

TEST (Ramps, RoundingSizedTargetChangesDoNotRestartARamp)
{
    Ramp<double> ramp;
    ramp.reset (48000.0, 0.015);
    ramp.setCurrentAndTargetValue (1.0);
    ramp.setTargetValue (2.0);
    EXPECT_EQ (ramp.getNextValue(), 1.0 + 1.0 / 720.0);

    ramp.setTargetValue (2.0 * (1.0 + std::numeric_limits<double>::epsilon() / 2.0));
    for (int k = 2; k < 720; ++k)
        ramp.getNextValue();
    EXPECT_EQ (ramp.getNextValue(), 2.0) << "lands on the original target after exactly 720 steps";
}

//==============================================================================
/** A signal on which the two circuits are told apart by level: the original
    circuit at width 0 passes DC 0.5 as 0.5; the 245F circuit with separation
    0, headroom off and gain 8 gives 0.5 x 8 x gainScale245F. */
std::unique_ptr<Processor> changeoverRig (double rate, bool startOriginal)
{
    return preparedProcessor (rate, 512, { { "width", 0.0f }, { "separation", 0.0f }, { "headroom", 0.0f }, { "gain", 8.0f } }, startOriginal);
}

constexpr float originalLevel = 0.5f;
const float level245F = (float) (0.5f * (8.0 * gainScale245F));

TEST (Changeover, FadesOutSwitchesAtAChunkStartAndFadesIn)
{
    struct Case { double rate; int fadeSteps; int silentRest; };
    const Case cases[] = { { 44100.0, 352, 32 }, { 48000.0, 384, 0 } };

    for (const auto& c : cases)
    {
        for (bool toOriginal : { true, false })
        {
            auto processor = changeoverRig (c.rate, ! toOriginal);
            const int e = processor->getLatencySamples();
            const float oldLevel = toOriginal ? level245F : originalLevel;
            const float newLevel = toOriginal ? originalLevel : level245F;
            const int requestAt = 2048;

            const auto output = process (*processor, constant (8192, 0.5f, 0.5f),
                                         { { 512 }, {}, [&] (int start) { if (start == requestAt) processor->useOriginalCircuit = toOriginal; } });
            const auto& out = output.left;

            // Fade-out: linear in fadeSteps steps, the last one landing on 0.
            EXPECT_EQ (out[(size_t) requestAt - 1], oldLevel);
            for (int k = 0; k < c.fadeSteps; ++k)
                ASSERT_NEAR (out[(size_t) (requestAt + k)], oldLevel * (1.0f - (float) (k + 1) / (float) c.fadeSteps), 4.0e-5f) << k;
            EXPECT_EQ (out[(size_t) (requestAt + c.fadeSteps - 1)], 0.0f);

            // Silence to the next chunk start; then the new circuit from cleared
            // delay lines (e silent samples) while the gain rises.
            const int switchAt = requestAt + c.fadeSteps + c.silentRest;
            EXPECT_EQ (switchAt % 64, 0);
            for (int i = requestAt + c.fadeSteps; i < switchAt + e; ++i)
                ASSERT_EQ (out[(size_t) i], 0.0f) << i;

            for (int k = e; k < c.fadeSteps; ++k)
                ASSERT_NEAR (out[(size_t) (switchAt + k)], newLevel * (float) (k + 1) / (float) c.fadeSteps, 4.0e-5f) << k;
            for (int i = switchAt + c.fadeSteps; i < output.size(); ++i)
                ASSERT_EQ (out[(size_t) i], newLevel) << i;
            EXPECT_EQ (output.right, output.left);
        }
    }
}

TEST (Changeover, FlipBackBeforeTheSwitchNeverSwitches)
{
    auto processor = changeoverRig (48000.0, false);
    const auto output = process (*processor, constant (6000, 0.5f, 0.5f),
                                 { { 64 }, {}, [&] (int start)
                                   {
                                       if (start == 1024) processor->useOriginalCircuit = true;
                                       if (start == 1024 + 192) processor->useOriginalCircuit = false;
                                   } });

    // Halfway down (gain 0.5) the request flips back: a full 384-step ramp up from there.
    const float reached = output.left[1024 + 191] / level245F;
    EXPECT_NEAR (reached, 0.5f, 1.0e-5f);
    for (int k = 0; k < 384; ++k)
        ASSERT_NEAR (output.left[(size_t) (1024 + 192 + k)], level245F * (reached + (1.0f - reached) * (float) (k + 1) / 384.0f), 4.0e-5f) << k; // float steps accumulate
    for (int i = 1024 + 192 + 384; i < output.size(); ++i)
        ASSERT_EQ (output.left[(size_t) i], level245F) << "still the 245F circuit at " << i;
}

TEST (Changeover, RequestedDuringBypassCompletesUnheard)
{
    auto processor = changeoverRig (48000.0, false);
    const int e = processor->getLatencySamples();
    const auto input = constant (8192, 0.5f, 0.5f);
    const auto output = process (*processor, input, { { 512 }, [] (int start) { return start >= 1024 && start < 3072; },
                                                      [&] (int start) { if (start == 1536) processor->useOriginalCircuit = true; } });

    for (int i = 1024; i < 3072; ++i)
        ASSERT_EQ (output.left[(size_t) i], i < e ? 0.0f : 0.5f) << "bypass plays the delayed input";
    for (int i = 3072; i < output.size(); ++i)
        ASSERT_EQ (output.left[(size_t) i], originalLevel) << "the original circuit at full level at " << i;
}

//==============================================================================
TEST (Recovery, NonFiniteInputClearsAndTheCircuitRecovers)
{
    constexpr int prepared = 256;
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };

    for (bool original : { false, true })
    {
        for (float poison : bad)
        {
            auto hit = preparedProcessor (48000.0, prepared, { { "gain", 6.0f } }, original);
            auto fresh = preparedProcessor (48000.0, prepared, { { "gain", 6.0f } }, original);
            const int e = hit->getLatencySamples();

            const auto input = noise (48000, 0.5f, 17);
            auto poisoned = input;
            const int burstStart = 1000, burstEnd = 1010;
            for (int i = burstStart; i < burstEnd; ++i)
                poisoned.left[(size_t) i] = poisoned.right[(size_t) i] = poison;

            const auto output = process (*hit, poisoned, { { 512 } });
            const int finiteFrom = burstEnd + e + 2 * prepared;
            for (int i = finiteFrom; i < output.size(); ++i)
                ASSERT_TRUE (std::isfinite (output.left[(size_t) i]) && std::isfinite (output.right[(size_t) i])) << i;

            // After settling it sounds like an instance that never saw the burst
            // (the fresh one hears silence where the burst was).
            auto clean = input;
            std::fill (clean.left.begin(), clean.left.begin() + burstEnd, 0.0f);
            std::fill (clean.right.begin(), clean.right.begin() + burstEnd, 0.0f);
            const auto reference = process (*fresh, clean, { { 512 } });
            for (int i = 24000; i < output.size(); ++i)
            {
                ASSERT_NEAR (output.left[(size_t) i], reference.left[(size_t) i], 1.0e-5f) << i;
                ASSERT_NEAR (output.right[(size_t) i], reference.right[(size_t) i], 1.0e-5f) << i;
            }
        }
    }
}

} // namespace
} // namespace coriel::test
