// The processor against plain sample-by-sample models of its circuits: every
// output sample must be identical, while controls move and headroom, mono
// and the dimension controls ramp.

#include "ReferenceCircuits.h"
#include "SignalSupport.h"

namespace coriel::test
{
namespace
{

// Feeds the processor and a reference model the same noise and the same control changes, then
// demands equal floats at every output sample. For each block the callback sets the controls,
// reads back what the processor stored and renders the matching stretch of the expected signal
// from those values, so rounding in the parameters cannot cause a mismatch. The models carry state
// from block to block, so they have to see the blocks in order and with the same lengths.
void apply (Processor& processor, const CircuitSettings& s)
{
    const std::pair<const char*, float> values[] = {
        { "width", s.width }, { "range", s.range }, { "gain", s.gain }, { "separation", s.separation },
        { "low", s.low }, { "high", s.high }, { "mono", s.mono }, { "headroom", s.headroom },
    };
    for (auto [id, value] : values)
        setParameter (processor, id, value);
}

/** What the processor actually holds after the host set s (parameters are stored as floats of their range). */
CircuitSettings stored (Processor& processor)
{
    // The braces fill CircuitSettings by position, so this order has to follow its members.
    return { rawValue (processor, "width"), rawValue (processor, "range"), rawValue (processor, "gain"), rawValue (processor, "separation"),
             rawValue (processor, "low"), rawValue (processor, "high"), rawValue (processor, "mono"), rawValue (processor, "headroom") };
}

/** Settings that change every few blocks, so that every ramp is exercised, hot and loud. */
CircuitSettings settingsForBlock (int block)
{
    CircuitSettings s;
    // Each control cycles with its own period, so the combinations keep shifting. Block 5, for
    // example, gives width 125, range 300, gain 2, separation 5, low 10, high 7, mono 1 and
    // headroom 0.
    s.width = (float) (block % 7) * 25.0f;
    s.range = 300.0f + (float) (block % 5) * 275.0f;
    s.gain = block % 9 < 4 ? 9.5f : 2.0f;
    s.separation = (float) (block % 11);
    s.low = (float) (block % 3) * 5.0f;
    s.high = 10.0f - (float) (block % 4) * 3.0f;
    s.mono = block % 13 == 5 ? 1.0f : 0.0f;
    s.headroom = block % 6 < 3 ? 1.0f : 0.0f;
    return s;
}

TEST (Exactness, BothCircuitsMatchTheirSampleBySampleModels)
{
    constexpr int length = 40000;
    const auto input = noise (length, 0.9f, 31);

    struct Case { double rate; int prepared; int block; bool monoInput; };
    // Two of the cases run blocks longer than the prepared size: 300 against 256 and 1000 against
    // 128.
    const Case cases[] = {
        { 48000.0, 512, 512, false },
        { 44100.0, 256, 300, true },
        { 96000.0, 128, 1000, false },
    };

    for (const auto& c : cases)
    {
        for (bool original : { false, true })
        {
            auto processor = preparedProcessor (c.rate, c.prepared, {}, original, c.monoInput);
            // Read before the callback moves any control, so that the models start from the
            // processor's own initial values.
            const auto start = stored (*processor);
            Reference245F network (c.rate, c.prepared, start, c.monoInput);
            ReferenceOriginal resonant (c.rate, processor->getLatencySamples(), start, c.monoInput);
            ASSERT_EQ (network.latency(), processor->getLatencySamples());

            auto expected = input;
            const auto output = process (*processor, input, { { c.block }, {}, [&] (int blockStart)
            {
                apply (*processor, settingsForBlock (blockStart / c.block));
                const auto now = stored (*processor);
                // The last block can be short: 40000 samples in blocks of 512 leave 64.
                const int n = std::min (c.block, length - blockStart);
                float* left = expected.left.data() + blockStart;
                float* right = expected.right.data() + blockStart;
                if (original)
                    resonant.render (left, right, n, now);
                else
                    network.render (left, right, n, now);
            } });

            for (int i = 0; i < length; ++i)
            {
                ASSERT_EQ (output.left[(size_t) i], expected.left[(size_t) i]) << (original ? "original" : "245F") << " at " << c.rate << ", sample " << i;
                ASSERT_EQ (output.right[(size_t) i], expected.right[(size_t) i]) << (original ? "original" : "245F") << " at " << c.rate << ", sample " << i;
            }
        }
    }
}

} // namespace
} // namespace coriel::test
