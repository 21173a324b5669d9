// Three threads on one instance, as a busy host runs them: the audio thread
// processes without pause; a host thread restores projects of both circuit
// revisions, automates and saves; the message thread opens, paints and closes
// the editor and clicks its circuit button. Built with ThreadSanitizer
// (scripts/sanitize.sh tsan), any data race between them fails the run; in the
// ordinary build it checks that the three together leave a sound instance.

#include "../MessageLoop.h"
#include "../TestSupport.h"
#include "HostSimulation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace coriel::test
{
namespace
{

/** Delivers what is waiting in the message queue, at most `limit` messages. */
void deliverMessages (int limit)
{
    for (int i = 0; i < limit && dispatchNextMessage(); ++i)
    {
    }
}

/** What the three threads tell one another, and what the test reads afterwards. */
struct Progress
{
    std::atomic<bool> stop { false };
    std::atomic<int> hostRoundsDone { 0 };
    std::atomic<long> audioBlocks { 0 };
    std::atomic<bool> audioStayedFinite { true };
};

/** The audio thread: loud noise in blocks of 256 without pause, every
    eleventh block bypassed, until told to stop. */
void playAudio (juce::AudioProcessor& plugin, Progress& progress)
{
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    std::minstd_rand random (1);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    for (long block = 0; ! progress.stop.load(); ++block)
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (channel, i, noise (random));

        if (block % 11 == 10)
            plugin.processBlockBypassed (buffer, midi);
        else
            plugin.processBlock (buffer, midi);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 256; ++i)
                if (! std::isfinite (buffer.getSample (channel, i)))
                    progress.audioStayedFinite = false;

        progress.audioBlocks = block + 1;
    }
}

/** One round of the host thread: a project of either circuit restored,
    four automation moves, and the state saved again. */
void hostRound (Processor& processor, int round, std::mt19937& random)
{
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    std::array<float, 8> values {};
    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto& span = stress::parameterSpans[i];
        values[i] = span.isSwitch ? (float) (unit (random) < 0.5f) : span.start + (span.end - span.start) * unit (random);
    }

    restoreState (processor, stress::stateChunk (round % 3 != 0, values));

    for (int k = 0; k < 4; ++k)
        processor.getParameters()[(int) (random() % 8)]->setValueNotifyingHost (unit (random));

    const auto saved = saveState (processor);
    if (juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize()) == nullptr)
        ADD_FAILURE() << "a state saved while the other threads ran does not parse";
}

/** The host thread: rounds until told to stop, and at least `minimumRounds`. */
void runHost (Processor& processor, Progress& progress, int minimumRounds)
{
    std::mt19937 random (2);

    for (int round = 0; ! progress.stop.load() || round < minimumRounds; ++round)
    {
        hostRound (processor, round, random);
        progress.hostRoundsDone = round + 1;
    }
}

/** One cycle of the message thread: the editor opened and painted, its
    circuit button clicked where it shows (counted in `clicks`), held open
    until the host thread has done `hostRounds` rounds in all, and closed. */
void editorCycle (Processor& processor, const Progress& progress, int hostRounds, int& clicks)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    deliverMessages (50);

    // A repaint reads everything the window shows.
    const auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds());
    EXPECT_FALSE (snapshot.isNull());

    if (auto* button = dynamic_cast<juce::Button*> (editor->findChildWithID ("use245F")); button != nullptr && button->isVisible())
    {
        button->triggerClick();
        ++clicks;
    }

    // Keep the three threads overlapping: let the host thread get this
    // cycle's rounds in while the window is open.
    while (progress.hostRoundsDone.load() < hostRounds)
        deliverMessages (10), std::this_thread::yield();

    deliverMessages (50);
    editor.reset();
    deliverMessages (50);
}

TEST (ThreadSafety, AudioHostAndMessageThreadsShareOneInstance)
{
    constexpr int editorCycles = 30;
    constexpr int hostRoundsPerCycle = 8;

    auto processor = makeProcessor();
    restoreState (*processor, stress::stateChunk (true, { 100.0f, 630.0f, 5.0f, 8.0f, 3.0f, 7.5f, 0.0f, 1.0f }));
    processor->prepareToPlay (48000.0, 256);

    Progress progress;
    std::thread audio ([&] { playAudio (*processor, progress); });
    std::thread host ([&] { runHost (*processor, progress, editorCycles * hostRoundsPerCycle); });

    int clicks = 0;
    for (int cycle = 0; cycle < editorCycles && ! HasFatalFailure(); ++cycle)
        editorCycle (*processor, progress, (cycle + 1) * hostRoundsPerCycle, clicks);

    progress.stop = true;
    audio.join();
    host.join();

    std::cout << "[threads] " << progress.audioBlocks.load() << " audio blocks, " << progress.hostRoundsDone.load() << " host rounds, "
              << editorCycles << " editor cycles, " << clicks << " circuit button clicks" << std::endl;

    EXPECT_GT (progress.audioBlocks.load(), 0);
    EXPECT_TRUE (progress.audioStayedFinite.load());

    // The instance is still whole: its state saves and restores.
    auto copy = reopened (*processor, makeProcessor());
    for (const auto& span : stress::parameterSpans)
        EXPECT_FLOAT_EQ (rawValue (*copy, span.id), rawValue (*processor, span.id)) << span.id;
}

} // namespace
} // namespace coriel::test
