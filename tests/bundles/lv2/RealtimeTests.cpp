// The LV2 module's audio thread as lilv hosts drive it: every run() of the
// built bundle, watched by the real-time probe of tests/support (the C heap,
// every pthread lock, semaphore and condition wait, the system calls an audio
// thread could reach to wait, wake a thread or log) and by the counting
// operator new and delete, while the host changes controls, engages and
// releases its bypass, toggles the free-wheeling flag and restores states
// between blocks, at 44.1 to 192 kHz in blocks of 1 to 4096 samples. None of
// them may be reached from run().

#include "LilvHost.h"

#include "RealtimeGuard.h"
#include "shell/ParameterTable.h"

#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace coriel::test
{
namespace
{

/** What one run() reached that an audio thread must not: empty when nothing. */
std::string watchedRun (Lv2Instance& plugin, const std::vector<float>& left, const std::vector<float>& right, std::vector<float>& outLeft,
                        std::vector<float>& outRight, uint32_t count)
{
    RealtimeScope audioThread;
    plugin.run (left.data(), right.data(), outLeft.data(), outRight.data(), count);
    return audioThread.whatWasReached();
}

// The watch itself must be able to fail: what it looks for, done inside it,
// is counted.
TEST (LilvHostRealtime, TheWatchCountsWhatItLooksFor)
{
    if (! RealtimeScope::interceptsCLibrary())
        GTEST_SKIP() << "the C library's heap, lock and system-call functions are not interposed here (a sanitizer runtime owns them, or the C library is not glibc)";

    const auto reached = RealtimeScope::countsOfOneCallOfEachKind();

    EXPECT_GE (reached.operatorNew, 2u);
    EXPECT_GE (reached.heap, 2u);
    EXPECT_GE (reached.locks, 1u);
    EXPECT_GE (reached.systemCalls, 1u);
}

TEST (LilvHostRealtime, RunTakesNoLockNoHeapAndNoSystemCallWhateverTheHostDoesBetweenBlocks)
{
    if (! RealtimeScope::interceptsCLibrary())
        std::cout << "[realtime] only operator new and delete are counted: the C library's heap and lock functions are not interposed here\n";

    const int blockLengths[] { 1, 7, 64, 333, 512, 1000, 4096 };
    std::mt19937 random (41);
    const auto pick = [&random] (int count) { return std::uniform_int_distribution<int> (0, count - 1) (random); };
    std::uniform_real_distribution<float> unit (0.0f, 1.0f), sample (-1.0f, 1.0f);

    std::vector<float> left (4096), right (4096), outLeft (4096), outRight (4096);
    for (size_t n = 0; n < left.size(); ++n)
    {
        left[n] = sample (random);
        right[n] = sample (random);
    }

    std::size_t blocks = 0, withControlChange = 0, bypassChanges = 0, freeWheelingChanges = 0, restores = 0;

    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        Lv2Instance plugin (rate, MaxBlockForm::int32, 4096);
        ASSERT_TRUE (plugin.started());
        plugin.activate();
        // Once outside the watch: the test host looks its audio ports up on first use.
        plugin.run (left.data(), right.data(), outLeft.data(), outRight.data(), 64);

        // Two states to restore between blocks: the one it starts with, and one of other settings.
        const auto first = plugin.saved();
        for (size_t i = 0; i < numParameters; ++i)
            plugin.control (parameterTable[i].id) = parameterTable[i].minimum + 0.3f * (parameterTable[i].maximum - parameterTable[i].minimum);
        plugin.run (left.data(), right.data(), outLeft.data(), outRight.data(), 64);
        const auto second = plugin.saved();
        ASSERT_TRUE (first && second && first->size() == 1 && second->size() == 1);

        for (int block = 0; block < 400; ++block)
        {
            // Between blocks, as a host does it: moves of one to three controls
            // (past their ranges now and then), the bypass, the free-wheeling
            // flag, a state restored.
            const auto moves = pick (4);
            for (int m = 0; m < moves; ++m)
            {
                const auto& control = parameterTable[(size_t) pick ((int) numParameters)];
                plugin.control (control.id) = control.minimum + (1.2f * unit (random) - 0.1f) * (control.maximum - control.minimum);
            }
            withControlChange += moves > 0 ? 1 : 0;

            if (pick (7) == 0)
            {
                plugin.control ("enabled") = plugin.control ("enabled") > 0.0f ? 0.0f : 1.0f;
                ++bypassChanges;
            }
            if (pick (11) == 0)
            {
                plugin.control ("freeWheeling") = plugin.control ("freeWheeling") > 0.0f ? 0.0f : 1.0f;
                ++freeWheelingChanges;
            }
            if (pick (13) == 0)
            {
                const auto& state = (pick (2) == 0 ? *first : *second).front();
                ASSERT_EQ (plugin.restore (state.key, state.type, state.bytes.data(), state.bytes.size()), LV2_STATE_SUCCESS);
                ++restores;
            }

            const auto count = (uint32_t) blockLengths[pick ((int) std::size (blockLengths))];
            const auto reached = watchedRun (plugin, left, right, outLeft, outRight, count);
            ++blocks;

            ASSERT_EQ (reached, "") << "a run of " << count << " samples (block " << block << ")";
        }
    }

    std::cout << "[realtime] " << blocks << " runs watched: " << withControlChange << " after control moves, " << bypassChanges
              << " bypass changes, " << freeWheelingChanges << " free-wheeling changes, " << restores << " states restored\n";
    EXPECT_GT (withControlChange, blocks / 2);
    EXPECT_GT (bypassChanges * freeWheelingChanges * restores, 0u);
}

} // namespace
} // namespace coriel::test
