#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/Circuit245FStages.h"
#include "dsp/HalfBandOversampler.h"
#include "shell/ParameterTable.h"

#include <array>
#include <atomic>
#include <cmath>

namespace coriel
{

/** The eight host parameters of parameterTable, in its order, with their texts. */
juce::AudioProcessorValueTreeState::ParameterLayout parameters();

/** A linear control ramp; the processor relies on the framework's exact
    semantics (full-length ramp from wherever it stands, last step lands on the
    target, near-identical targets ignored). */
template <typename T>
using Ramp = juce::SmoothedValue<T, juce::ValueSmoothingTypes::Linear>;

/** A parameter's value as the signal path takes it, once per block. A host can
    automate a parameter with NaN, which the framework stores as it comes; the
    signal path then keeps the last finite value it took, so no ramp ever
    heads for a value that is not a number. */
class ControlValue
{
public:
    /** Starts from the parameter's current value: its default, when the
        processor is built. */
    explicit ControlValue (std::atomic<float>* rawValue) noexcept
        : raw (rawValue), lastFinite (rawValue->load())
    {
    }

    float read() noexcept
    {
        const float value = raw->load();

        if (std::isfinite (value))
            lastFinite = value;

        return lastFinite;
    }

private:
    std::atomic<float>* raw;
    float lastFinite;
};

/** The control values a circuit's coefficients were last computed from, so
    that a settled control costs no recomputation. After forget() there are
    none, and the next values always retune. */
template <size_t numValues>
class Tuning
{
public:
    Tuning() noexcept { forget(); }

    /** True, remembering `values`, when they differ from the ones last taken. */
    bool retune (const std::array<double, numValues>& values) noexcept
    {
        if (std::equal (values.begin(), values.end(), tunedTo.begin(),
                        [] (double a, double b) { return juce::exactlyEqual (a, b); }))
            return false;

        tunedTo = values;
        return true;
    }

    void forget() noexcept { tunedTo.fill (none); }

private:
    static constexpr double none = -1.0; // below every control's range
    std::array<double, numValues> tunedTo;
};

/** The mid of an input pair, in double. A mono input passes its one channel
    as both, and the mid is then that channel exactly. */
inline double midOf (float left, float right) noexcept { return ((double) left + (double) right) * 0.5; }

/** One resonant section of the original circuit: a state-variable band-pass
    (damping 1.25) followed by a first-order all-pass, both on trapezoidal
    integrators at the same prewarped frequency. */
struct PhaseSection
{
    double g = 0.0;       // tan (pi f / fs)
    double svfGain = 1.0; // 1 / (1 + g (g + 1.25))
    double apGain = 0.0;  // g / (1 + g)
    double ic1eq = 0.0;
    double ic2eq = 0.0;
    double apState = 0.0;
};

/** The plug-in's audio processor: one per instance.

    Two circuits build a stereo image from the input's mid: the 245F phase
    network (4x oversampled) and the original resonant all-pass circuit. Every
    output path, bypass included, lags the input by the oversampler's latency
    rounded up to whole samples, which is what the host is told.
*/
class Processor final : public juce::AudioProcessor
{
public:
    Processor();
    ~Processor() override;

    const juce::String getName() const override;
    double getTailLengthSeconds() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    /** Between preparing and the first block: every control ramp starts at
        its parameter's present value, with no glide, and the circuits are
        tuned to it, as if the parameters had been set before preparing.
        For a host that sets its controls only once it has started the
        processor. Allocates nothing. */
    void startControlsAtPresentValues() noexcept;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Where the signal path reads each parameter's plain value, in the
        parameter table's order: by default the parameter tree's raw values.
        A host layer that sets the parameters on the audio thread without
        telling their listeners there hands values of its own, which it
        keeps equal to the parameters; each must hold its parameter's value
        when handed over, and outlive the processor. Before processing only. */
    void readControlsFrom (const std::array<std::atomic<float>*, numParameters>& sources) noexcept;

    /** Restores a chunk that getStateInformation wrote; false, changing
        nothing, for one that is damaged or not this plug-in's. */
    bool applyState (const void* data, int sizeInBytes);

    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    /** The eight parameters and the tree that is saved with a project. */
    juce::AudioProcessorValueTreeState parameterTree;

    /** The requested circuit: true = original circuit (circuit revision 1),
        false = 245F circuit (revision 2). Stored by state restore and the
        editor's circuit button, read by the audio thread once per block. */
    std::atomic<bool> useOriginalCircuit { false };

private:
    void keepParametersMissingFrom (juce::ValueTree& restoredTree);

    // Processing frame, dry delay and bypass
    void trackDry (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>* output) noexcept;
    int rightInputChannel() const noexcept;

    // Circuit changeover and the render dispatch shared by both circuits
    void renderWet (juce::AudioBuffer<float>& buffer) noexcept;
    void render (juce::AudioBuffer<float>& buffer) noexcept;

    // Original circuit
    void prepareOriginal();
    void startOriginalControls() noexcept;
    void resetOriginal() noexcept;
    void renderOriginal (juce::AudioBuffer<float>& buffer) noexcept;
    template <bool ramping>
    void renderOriginalSpan (float* left, float* right, const float* rightIn, int begin, int end) noexcept;
    bool tuneSections (double rangeHz) noexcept;

    // 245F phase network
    void prepare245F();
    void start245FControls() noexcept;
    void reset245F() noexcept;
    void render245F (juce::AudioBuffer<float>& buffer) noexcept;
    void render245FSubBlock (float* left, float* right, const float* rightIn, int len) noexcept;
    void delayCleanMid (const float* gainedMids, float* delayed, int len) noexcept;
    void runNetwork (float* sideStream, float* residueStream, int len) noexcept;

    /** Scratch for one tile of the oversampled stage: per base-rate sample the
        ramped controls, per oversampled sample the signals between the passes.
        Lives on the audio thread's stack (12 kB). */
    static constexpr int networkTile = 64;
    struct NetworkTile
    {
        double lowGain[networkTile], highGain[networkTile], headroom[networkTile], stereo[networkTile];
        static constexpr int oversampledLength = HalfBandOversampler::factor * networkTile;
        double networkIn[oversampledLength], deliveredMid[oversampledLength], residue[oversampledLength];
        double highPass[oversampledLength], lowOut[oversampledLength]; // the network's two section outputs
    };
    void runNetworkTile (float* sideStream, float* residueStream, const float* gains, const float* separations, int count) noexcept;
    void advanceNetworkControls (NetworkTile&, int count) noexcept;
    void runPhaseNetwork (NetworkTile&, int count) noexcept;
    void computeNetworkCoefficients() noexcept;
    void computeDimensionGains (double low, double high) noexcept;
    void tuneDimensions (double low, double high) noexcept;
    bool networkStateIsFinite() const noexcept;

    //==============================================================================
    bool renderingOriginal = false;
    Ramp<float> circuitFade;

    ControlValue gainValue;
    ControlValue separationValue;
    ControlValue lowValue;
    ControlValue highValue;
    ControlValue monoValue;

    Ramp<double> gainRamp, separationRamp, lowRamp, highRamp;

    double oversampledRate = HalfBandOversampler::factor * 48000.0;
    double dimensionGainLow = 0.0, dimensionGainHigh = 0.0;
    double networkB0 = 0.0, networkA1 = 0.0, networkA2 = 0.0;
    double networkZ1 = 0.0, networkZ2 = 0.0;
    double dimensionStateLow = 0.0, dimensionStateHigh = 0.0;
    const simd::Circuit245FStages* stages245F = nullptr; // set by prepare245F

    ControlValue headroomValue;
    Ramp<double> headroomRamp;

    juce::AudioBuffer<float> controlBuffer;
    HalfBandOversampler oversampler;

    juce::AudioBuffer<float> dryDelay;
    juce::AudioBuffer<float> dryOut;
    int dryDelayIndex = 0;

    juce::AudioBuffer<float> sendBuffer;
    juce::AudioBuffer<float> circuitDelay;

    Tuning<2> dimensionTuning; // the low and high values the dimension gains were computed from

    int maxBlock = 1;
    int circuitDelayIndex = 0;

    ControlValue widthValue;
    ControlValue rangeValue;
    Ramp<double> widthRamp, rangeRamp, stereoRamp;

    /** The Width knob, a percentage, as the factor the side is scaled by. */
    double widthFactor() noexcept { return (double) (0.01f * widthValue.read()); }

    double sampleRate = 48000.0;

    int coeffPhase = 0;
    PhaseSection lowerSection, upperSection;
    Tuning<1> rangeTuning; // the range the sections were last tuned to

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Processor)
};

} // namespace coriel
