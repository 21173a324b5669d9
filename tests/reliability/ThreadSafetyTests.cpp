// Three threads on one instance, as a busy host runs them: the audio thread
// processes without pause; a host thread restores projects of both circuit
// revisions, automates and saves; the message thread opens, paints and closes
// the editor and clicks its circuit button. And many instances at once, as a
// DAW prepares and runs a plug-in on several tracks: each must sound exactly
// as it does alone. Built with ThreadSanitizer (scripts/sanitize.sh tsan), any
// data race between them fails the run; in the ordinary build it checks that
// they leave sound instances with the same output.

#include "MessageLoop.h"
#include "TestSupport.h"
#include "HostSimulation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <latch>
#include <random>
#include <thread>
#include <vector>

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

    restoreState (processor, test::stateChunk (round % 3 != 0, values));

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
    restoreState (*processor, test::stateChunk (true, { 100.0f, 630.0f, 5.0f, 8.0f, 3.0f, 7.5f, 0.0f, 1.0f }));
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

//==============================================================================
/** One instance's session: its settings, how the host prepares it (twice,
    the second time with other settings, as after a change of the audio
    device), and its blocks of noise. */
struct InstanceSession
{
    double sampleRate;
    int blockSize, blockSizeAfter;
    bool original;
    float headroom, mono, low, high;

    static constexpr int blocksPerPreparation = 120;

    std::unique_ptr<Processor> create() const
    {
        auto processor = makeProcessor();
        processor->useOriginalCircuit = original;
        setParameter (*processor, "headroom", headroom);
        setParameter (*processor, "mono", mono);
        setParameter (*processor, "low", low);
        setParameter (*processor, "high", high);
        setParameter (*processor, "gain", 9.0f); // hot enough to reach every saturating stage
        return processor;
    }

    /** Steps the session on by one host call: a preparation or a block.
        Returns false once it is over. The output's bits are appended. */
    bool step (Processor& processor, int& call, std::vector<uint32_t>& output) const
    {
        const int perPreparation = blocksPerPreparation + 1;

        if (call >= 2 * perPreparation)
            return false;

        const int block = call % perPreparation;
        const int size = call < perPreparation ? blockSize : blockSizeAfter;
        ++call;

        if (block == 0)
        {
            processor.prepareToPlay (sampleRate, size);
            return true;
        }

        juce::AudioBuffer<float> buffer (2, size);
        std::minstd_rand random ((unsigned) call);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < size; ++i)
                buffer.setSample (channel, i, noise (random));

        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < size; ++i)
                output.push_back (std::bit_cast<uint32_t> (buffer.getSample (channel, i)));

        return true;
    }
};

TEST (ThreadSafety, ManyInstancesOnTwoThreadsEachSoundAsAlone)
{
    const InstanceSession sessions[] = {
        { 48000.0, 64, 512, false, 1.0f, 0.0f, 3.0f, 7.5f },
        { 44100.0, 512, 64, false, 0.0f, 0.0f, 10.0f, 0.0f },
        { 96000.0, 256, 100, false, 1.0f, 1.0f, 0.0f, 10.0f },
        { 48000.0, 37, 64, true, 1.0f, 0.0f, 5.0f, 5.0f },
        { 192000.0, 128, 512, false, 1.0f, 0.0f, 7.0f, 2.0f },
        { 22050.0, 1000, 33, false, 0.0f, 1.0f, 1.0f, 9.0f },
        { 88200.0, 64, 64, true, 0.0f, 1.0f, 3.0f, 7.5f },
        { 48000.0, 1, 300, false, 1.0f, 0.0f, 9.0f, 1.0f },
    };
    constexpr size_t numInstances = std::size (sessions);

    // Each instance alone, one after the other.
    std::vector<std::vector<uint32_t>> alone (numInstances);
    for (size_t n = 0; n < numInstances; ++n)
    {
        auto processor = sessions[n].create();
        for (int call = 0; sessions[n].step (*processor, call, alone[n]);)
        {
        }
    }

    // All of them at once: created here as on the message thread, then two
    // threads each take half of them and step them in turn, so that one
    // thread prepares an instance while the other processes another.
    std::vector<std::unique_ptr<Processor>> processors;
    for (const auto& session : sessions)
        processors.push_back (session.create());

    std::vector<std::vector<uint32_t>> together (numInstances);
    std::latch start (2);
    auto runHalf = [&] (size_t first) {
        std::vector<int> calls (numInstances, 0);
        start.arrive_and_wait();
        for (bool any = true; any;)
        {
            any = false;
            for (size_t n = first; n < numInstances; n += 2)
                any |= sessions[n].step (*processors[n], calls[n], together[n]);
        }
    };

    std::thread other (runHalf, size_t { 1 });
    runHalf (0);
    other.join();

    for (size_t n = 0; n < numInstances; ++n)
    {
        ASSERT_EQ (together[n].size(), alone[n].size()) << "instance " << n;
        size_t differing = 0;
        for (size_t k = 0; k < alone[n].size(); ++k)
            differing += together[n][k] != alone[n][k] ? 1u : 0u;
        EXPECT_EQ (differing, 0u) << "instance " << n << " of " << alone[n].size() << " output samples";
    }
}

} // namespace
} // namespace coriel::test
