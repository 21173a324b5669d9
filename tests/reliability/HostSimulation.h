#pragma once

// A randomized, seeded host: it prepares, automates, bypasses, restores state,
// switches circuits and feeds hostile audio, block by block, and checks after
// every block what must hold whatever a host does. One seed is one session;
// a failure names its seed, so that session can be replayed exactly.

#include "StateSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace coriel::stress
{

using test::parameterSpans;

/** One plug-in instance as the simulated host drives it: in-process or through the bundle. */
class HostSide
{
public:
    virtual ~HostSide() = default;

    /** Stops processing, sets the input layout and prepares again, as a host does on a settings change. */
    virtual void prepare (double sampleRate, int maxBlock, bool monoInput) = 0;

    virtual int reportedLatency() = 0;

    /** The longest block this host may hand over after preparing for `prepared` samples. */
    virtual int longestBlock (int prepared) const = 0;

    /** One processing call on a two-channel buffer. Gives a description of
        anything the call did that an audio callback must not do, or nothing. */
    virtual std::string process (juce::AudioBuffer<float>& buffer, bool bypassed) = 0;

    /** Host automation of parameter `index` (in host order) to a normalised value. */
    virtual void automate (int index, float normalised) = 0;

    /** Restores a saved project: the circuit and eight plain parameter values. */
    virtual void restore (bool originalCircuit, const std::array<float, 8>& values) = 0;

    /** Asks for a circuit while audio runs. */
    virtual void requestCircuit (bool originalCircuit) = 0;
};

/** What a run went through, for the test's log. */
struct Tally
{
    int sessions = 0;
    std::int64_t blocks = 0, samples = 0, preparations = 0, restores = 0, changeovers = 0,
                 bypassToggles = 0, automations = 0, nonFiniteSamples = 0;

    std::string describe() const
    {
        std::ostringstream s;
        s << sessions << " seeds, " << blocks << " blocks, " << samples << " samples, " << preparations
          << " preparations, " << restores << " restores, " << changeovers << " circuit requests, " << bypassToggles
          << " bypass toggles, " << automations << " automation moves, " << nonFiniteSamples << " non-finite input samples";
        return s.str();
    }
};

/** The seeds a run covers: a fixed set (so CI is reproducible), or the one in
    CORIEL_STRESS_SEED to replay a failure, and CORIEL_STRESS_SEEDS to run more. */
inline std::vector<std::uint64_t> sessionSeeds (std::uint64_t base, int count)
{
    if (const char* replay = std::getenv ("CORIEL_STRESS_SEED"))
        return { std::strtoull (replay, nullptr, 10) };

    if (const char* more = std::getenv ("CORIEL_STRESS_SEEDS"))
        count = std::max (1, std::atoi (more));

    std::vector<std::uint64_t> seeds;
    for (int i = 0; i < count; ++i)
        seeds.push_back (base + (std::uint64_t) i * 7919u);
    return seeds;
}

class Session
{
public:
    Session (HostSide& hostSide, std::uint64_t sessionSeed, Tally& runTally)
        : host (hostSide), seed (sessionSeed), random (sessionSeed), tally (runTally)
    {
    }

    /** Runs `blocks` blocks; false after reporting the first broken invariant. */
    bool run (int blocks)
    {
        ++tally.sessions;
        reprepare();

        for (block = 0; block < blocks; ++block)
        {
            hostActions();
            const int length = blockLength();
            fillInput (length);

            output.makeCopyOf (input, true);
            const auto violation = host.process (output, bypassed);

            if (! violation.empty())
                return fail ("the processing call " + violation);

            if (! checkBlock (length))
                return false;

            ++tally.blocks;
            tally.samples += length;
        }

        return true;
    }

private:
    //==============================================================================
    double uniform (double low, double high) { return std::uniform_real_distribution<double> (low, high) (random); }
    int between (int low, int high) { return std::uniform_int_distribution<int> (low, high) (random); }
    bool chance (double p) { return uniform (0.0, 1.0) < p; }

    void note (const std::string& action)
    {
        recent.push_back ("block " + std::to_string (block) + ": " + action);
        if (recent.size() > 12)
            recent.pop_front();
    }

    bool fail (const std::string& what)
    {
        std::string history;
        for (const auto& line : recent)
            history += "\n  " + line;

        ADD_FAILURE() << "seed " << seed << ", block " << block << ": " << what
                      << "\nreplay with CORIEL_STRESS_SEED=" << seed << "\nlast host actions:" << history;
        return false;
    }

    //==============================================================================
    void reprepare()
    {
        static constexpr double rates[] = { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
        static constexpr int blockSizes[] = { 1, 16, 33, 64, 128, 256, 441, 512, 1024, 2048, 4096, 8192 };

        sampleRate = chance (0.75) ? rates[between (0, 7)] : std::round (uniform (22050.0, 192000.0));
        prepared = blockSizes[between (0, 11)];
        monoInput = chance (0.3);

        host.prepare (sampleRate, prepared, monoInput);
        note ("prepare " + std::to_string (sampleRate) + " Hz, " + std::to_string (prepared) + " samples, "
              + (monoInput ? "mono" : "stereo") + " input");
        ++tally.preparations;

        latency = host.reportedLatency();
        dryLine.assign (2, std::vector<float> ((size_t) std::max (1, latency), 0.0f));
        dryIndex = 0;
        clock = 0;
        lastNonFinite = std::numeric_limits<std::int64_t>::min() / 2;
    }

    std::array<float, 8> randomValues()
    {
        std::array<float, 8> values {};
        for (size_t i = 0; i < values.size(); ++i)
        {
            const auto& span = parameterSpans[i];
            values[i] = span.isSwitch ? (float) between (0, 1) : (float) uniform (span.start, span.end);
        }
        return values;
    }

    void hostActions()
    {
        if (block > 0 && chance (0.01))
            reprepare();

        if (chance (0.05))
        {
            bypassed = ! bypassed;
            ++tally.bypassToggles;
            note (bypassed ? "bypass on" : "bypass off");
        }

        if (chance (0.3))
        {
            for (int moves = between (1, 3); moves > 0; --moves)
            {
                const int index = between (0, 7);
                // A quarter of the moves jump straight between the extremes.
                const float value = chance (0.25) ? (float) between (0, 1) : (float) uniform (0.0, 1.0);
                host.automate (index, value);
                ++tally.automations;
                note (std::string ("automate ") + parameterSpans[(size_t) index].id + " to " + std::to_string (value));
            }
        }

        if (chance (0.02))
        {
            original = chance (0.5);
            host.restore (original, randomValues());
            ++tally.restores;
            note (std::string ("restore a revision ") + (original ? "1" : "2") + " project");
        }

        if (chance (0.02))
        {
            original = ! original;
            host.requestCircuit (original);
            ++tally.changeovers;
            note (std::string ("request the ") + (original ? "original" : "245F") + " circuit");
        }

        if (chance (0.08))
        {
            signal = (Signal) between (0, 4);
            static const char* names[] = { "silence", "full-scale noise", "+/-1e30", "denormals", "noise with NaN/Inf bursts" };
            note (std::string ("input: ") + names[(int) signal]);
        }
    }

    int blockLength()
    {
        const int longest = host.longestBlock (prepared);
        const double pick = uniform (0.0, 1.0);

        if (pick < 0.05) return 0;
        if (pick < 0.45) return std::min (prepared, longest);
        if (pick < 0.70) return between (1, std::min (64, longest));
        return between (1, longest);
    }

    //==============================================================================
    enum class Signal { silence, noise, huge, denormal, nonFiniteBursts };

    float sample()
    {
        switch (signal)
        {
            case Signal::silence: return 0.0f;
            case Signal::noise: return (float) uniform (-1.0, 1.0);
            case Signal::huge: return chance (0.5) ? 1.0e30f : -1.0e30f;
            case Signal::denormal:
            {
                const float tiny = std::numeric_limits<float>::denorm_min() * (float) between (1, 1 << 22);
                return chance (0.5) ? tiny : -tiny;
            }
            case Signal::nonFiniteBursts: return (float) uniform (-1.0, 1.0);
        }

        return 0.0f;
    }

    void fillInput (int length)
    {
        input.setSize (2, length, false, false, true);

        for (int i = 0; i < length; ++i)
        {
            input.setSample (0, i, sample());
            input.setSample (1, i, sample());
        }

        if (signal == Signal::nonFiniteBursts && length > 0)
        {
            static constexpr float poison[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                                -std::numeric_limits<float>::infinity() };
            const int start = between (0, length - 1);
            const int end = std::min (length, start + between (1, 48));
            const int channel = between (0, 2); // left, right or both

            for (int i = start; i < end; ++i)
            {
                const float bad = poison[between (0, 2)];
                if (channel != 1) input.setSample (0, i, bad);
                if (channel != 0) input.setSample (1, i, bad);
            }
        }

        // A mono input bus leaves the buffer's second channel to the output:
        // whatever it holds, even NaN, must be ignored.
        if (monoInput)
            for (int i = 0; i < length; ++i)
                input.setSample (1, i, chance (0.1) ? std::numeric_limits<float>::quiet_NaN() : 123.0f);
    }

    static bool sameBits (float a, float b)
    {
        return std::memcmp (&a, &b, sizeof (float)) == 0;
    }

    bool checkBlock (int length)
    {
        const int reported = host.reportedLatency();
        if (reported != latency)
            return fail ("the reported latency moved from " + std::to_string (latency) + " to " + std::to_string (reported)
                         + " within one preparation");

        if (output.getNumSamples() != length)
            return fail ("the block changed length");

        // Non-finite input is processed; the circuits clear their state at the
        // next sub-block boundary, so the output is finite again this long after it.
        const std::int64_t recoveryWindow = latency + 2 * (std::int64_t) prepared;
        const int sourceRight = monoInput ? 0 : 1;
        const auto* inLeft = input.getReadPointer (0);
        const auto* inRight = input.getReadPointer (sourceRight);
        const auto* outLeft = output.getReadPointer (0);
        const auto* outRight = output.getReadPointer (1);
        const size_t lineLength = dryLine[0].size();

        for (int i = 0; i < length; ++i, ++clock)
        {
            if (! std::isfinite (inLeft[i]) || ! std::isfinite (inRight[i]))
            {
                lastNonFinite = clock;
                ++tally.nonFiniteSamples;
            }

            const float dryLeft = dryLine[0][dryIndex];
            const float dryRight = dryLine[1][dryIndex];
            dryLine[0][dryIndex] = inLeft[i];
            dryLine[1][dryIndex] = inRight[i];
            dryIndex = dryIndex + 1 == lineLength ? 0 : dryIndex + 1;

            if (bypassed && ! (sameBits (outLeft[i], dryLeft) && sameBits (outRight[i], dryRight)))
            {
                std::ostringstream s;
                s << "bypassed sample " << i << " is (" << outLeft[i] << ", " << outRight[i] << "), not the input "
                  << latency << " samples earlier (" << dryLeft << ", " << dryRight << ")";
                return fail (s.str());
            }

            if (clock > lastNonFinite + recoveryWindow && ! (std::isfinite (outLeft[i]) && std::isfinite (outRight[i])))
            {
                std::ostringstream s;
                s << "sample " << i << " is (" << outLeft[i] << ", " << outRight[i] << ") although the last non-finite input was "
                  << (clock - lastNonFinite) << " samples ago (window " << recoveryWindow << ")";
                return fail (s.str());
            }
        }

        return true;
    }

    //==============================================================================
    HostSide& host;
    const std::uint64_t seed;
    std::mt19937_64 random;
    Tally& tally;

    int block = 0;
    double sampleRate = 48000.0;
    int prepared = 512, latency = 0;
    bool monoInput = false, bypassed = false, original = false;
    Signal signal = Signal::noise;

    juce::AudioBuffer<float> input, output;
    std::vector<std::vector<float>> dryLine;
    size_t dryIndex = 0;
    std::int64_t clock = 0, lastNonFinite = 0;
    std::deque<std::string> recent;
};

} // namespace coriel::stress
