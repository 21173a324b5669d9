#pragma once

#include "lv2/MessageLoop.h"
#include "lv2/Ports.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>

namespace coriel
{
class Processor;
}

namespace coriel::lv2
{

/** The URIDs the instance's state uses, mapped once at instantiation. */
struct Urids
{
    explicit Urids (const LV2_URID_Map& map);

    LV2_URID atomString, stateKey;
};

/** One LV2 instance of the plug-in: the processor the VST3 runs, driven by
    the host's ports.

    The control ports are read as the host starts the plug-in (activate) and
    at every block; a port's value is handed to its parameter when it differs
    from the value last taken from that port. A host may connect the ports
    only after starting the plug-in: what the first block after a start takes
    from them is in force from that block's first sample, as what the ports
    held at the start is, with no glide from where the start found them.
    After a restored state, the values the ports held as the state came in
    are not taken: a session saved before the controls were ports holds none
    of them, so its ports stand at their defaults while its state holds the
    settings; a value the host sets after the state (a preset's, the user's)
    is taken as usual.
*/
class Plugin : private juce::AudioProcessorParameter::Listener
{
public:
    /** Without a URID map (a host may offer none) the instance processes
        as usual but has no state: saving and restoring answer that the map
        is missing. */
    Plugin (double sampleRate, const LV2_URID_Map* map, int maxBlockLength);
    ~Plugin() override;

    void connect (uint32_t port, void* data) noexcept;
    void activate();
    void run (uint32_t sampleCount) noexcept;
    void deactivate();

    LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    juce::AudioProcessor& processor() noexcept { return *audioProcessor; }

    /** A control's parameter, in the parameter table's order. */
    juce::RangedAudioParameter& parameter (size_t index) const noexcept { return *parameters[index]; }

    /** Sets a control's parameter to a plain value, clamped to its range,
        telling its listeners (the editor) when it changes. Not on the audio
        thread: the listeners are told under the parameter's lock. */
    void setParameter (size_t index, float plainValue);

    /** Tells the parameters' listeners (the editor's controls, the parameter
        tree that is saved) of the values the audio thread has taken from the
        control ports since the last call. Off the audio thread: the editor
        calls it from its idle callback, and saving and restoring first. */
    void relayPortValues();

    /** True on the thread that relayPortValues is telling of values the
        host's ports hold already: the editor does not write them back. */
    bool isRelayingPortValues() const noexcept;

    /** The block length the processor is prepared for when a host gives
        none: every block a host sends is cut to this or its own maximum. */
    static constexpr int defaultMaxBlockLength = 4096;

private:
    bool takeControlPorts() noexcept;
    void takePortValue (size_t index, float plainValue) noexcept;
    void holdSignalPathValue (size_t index) noexcept;
    void parameterValueChanged (int index, float) override;
    void parameterGestureChanged (int, bool) override {}
    Processor& shell() const noexcept;
    void outputSilence (uint32_t sampleCount) noexcept;
    void processInPieces (uint32_t sampleCount, bool bypassed) noexcept;

    // The framework's message loop: its timers (the parameter tree's, the
    // editor's) run on a thread of their own until an editor's host drives it.
    juce::ScopedJuceInitialiser_GUI framework;
    MessageThread messageThread;

    // The parameters' plain values as the signal path reads them. The
    // framework's parameter tree keeps such values too, but takes each one
    // only in its listener callback, which a parameter calls under its
    // listener lock (the lock the editor holds while a knob moves): told on
    // the audio thread, a port's value would wait there. So the audio thread
    // sets the parameter (an atomic) and the value here, and leaves the
    // listeners, the tree's among them, to relayPortValues. The signal path
    // cannot read the tree's values instead: set by the audio thread, the
    // tree's listener would find nothing changed when relayed (and the saved
    // tree would keep the old value); left to the relay, it would store a
    // value read before the audio thread's newer one over it. Every other
    // change (the editor, a restored state) reaches these through this
    // layer's own listener, as the tree's listener takes it.
    std::array<std::atomic<float>, numParameters> signalPathValues {};
    std::array<std::atomic<bool>, numParameters> signalPathValueTaken {}; // the first value is taken whatever it is
    std::array<std::atomic<bool>, numParameters> unrelayed {};            // taken from a port, its listeners not yet told
    juce::CriticalSection relaying;                                       // one relay at a time (never the audio thread)

    std::unique_ptr<juce::AudioProcessor> audioProcessor;
    std::array<juce::RangedAudioParameter*, numParameters> parameters {};
    const std::optional<Urids> urids;
    const double sampleRate;
    const int maxBlock;

    juce::AudioBuffer<float> work; // the stereo piece the processor runs on in place
    juce::MidiBuffer noMidi;

    std::array<const float*, 2> audioIn {};
    std::array<float*, 2> audioOut {};
    std::array<const float*, numParameters> controls {};
    const float* enabled = nullptr;
    const float* freeWheeling = nullptr;
    float* latency = nullptr;

    std::array<float, numParameters> lastTaken;     // NaN until a port's value is first taken
    std::array<float, numParameters> heldAtRestore; // what the ports held as a state came in
    bool restoredSincePortsTaken = false;
    bool prepared = false;         // activated at least once: the processor's buffers are sized
    bool awaitingFirstRun = false; // activated, and no block run since
};

} // namespace coriel::lv2
