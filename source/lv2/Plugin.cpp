#include "lv2/Plugin.h"

#include "lv2/Identity.h"
#include "lv2/StateText.h"
#include "shell/Processor.h"

#include <juce_audio_plugin_client/detail/juce_CreatePluginFilter.h>

#include <lv2/atom/atom.h>

#include <cmath>
#include <limits>

namespace coriel::lv2
{

Urids::Urids (const LV2_URID_Map& map)
    : atomString (map.map (map.handle, LV2_ATOM__String)),
      stateKey (map.map (map.handle, lv2::stateKey))
{
}

namespace
{
    constexpr float none = std::numeric_limits<float>::quiet_NaN();

    // The instance whose relay is telling this thread's listeners of port values.
    thread_local const Plugin* relayingOnThisThread = nullptr;

    bool same (float a, float b) noexcept { return juce::exactlyEqual (a, b); }
} // namespace

Plugin::Plugin (double rate, const LV2_URID_Map* map, int maxBlockLength)
    : audioProcessor (juce::createPluginFilterOfType (juce::AudioProcessor::wrapperType_LV2)),
      urids (map != nullptr ? std::optional<Urids> (*map) : std::nullopt),
      sampleRate (rate),
      maxBlock (maxBlockLength)
{
    const auto& processorParameters = audioProcessor->getParameters();
    jassert ((size_t) processorParameters.size() == numParameters);

    for (size_t i = 0; i < numParameters; ++i)
    {
        parameters[i] = dynamic_cast<juce::RangedAudioParameter*> (processorParameters[(int) i]);
        jassert (parameters[i] != nullptr && parameters[i]->getParameterID() == parameterTable[i].id);
    }

    std::array<std::atomic<float>*, numParameters> sources {};

    for (size_t i = 0; i < numParameters; ++i)
    {
        signalPathValues[i].store (shell().parameterTree.getRawParameterValue (parameterTable[i].id)->load());
        sources[i] = &signalPathValues[i];
        parameters[i]->addListener (this);
    }

    shell().readControlsFrom (sources);

    lastTaken.fill (none);
    heldAtRestore.fill (none);
    work.setSize (2, maxBlock);
}

Plugin::~Plugin()
{
    for (auto* parameter : parameters)
        parameter->removeListener (this);
}

void Plugin::connect (uint32_t port, void* data) noexcept
{
    if (port < numAudioPorts)
    {
        if (port < audioOutLeft)
            audioIn[port] = static_cast<const float*> (data);
        else
            audioOut[port - audioOutLeft] = static_cast<float*> (data);
    }
    else if (port < enabledPort)
        controls[port - firstControl] = static_cast<const float*> (data);
    else if (port == enabledPort)
        enabled = static_cast<const float*> (data);
    else if (port == freeWheelingPort)
        freeWheeling = static_cast<const float*> (data);
    else if (port == latencyPort)
        latency = static_cast<float*> (data);
}

void Plugin::activate()
{
    // The ports' values as the host set them before starting the plug-in
    // are its settings from the first sample, as a VST3's are: taken only
    // at the first block, they would glide in from the defaults.
    takeControlPorts();
    audioProcessor->setRateAndBufferSizeDetails (sampleRate, maxBlock);
    audioProcessor->prepareToPlay (sampleRate, maxBlock);
    prepared = awaitingFirstRun = true;
}

Processor& Plugin::shell() const noexcept { return static_cast<Processor&> (*audioProcessor); }

void Plugin::deactivate() { audioProcessor->releaseResources(); }

namespace
{
    /** A control's plain value as its parameter's normalised one, clamped to its range. */
    float normalisedOf (const juce::RangedAudioParameter& parameter, size_t index, float plainValue) noexcept
    {
        const auto& definition = parameterTable[index];
        const auto inRange = definition.isSwitch ? (plainValue > 0.5f ? 1.0f : 0.0f) : std::clamp (plainValue, definition.minimum, definition.maximum);
        return parameter.convertTo0to1 (inRange);
    }
} // namespace

// A value the parameter holds already is left alone by both: taking it back
// through the normalised range could move it by a rounding.

void Plugin::setParameter (size_t index, float plainValue)
{
    auto& target = *parameters[index];
    const auto normalised = normalisedOf (target, index, plainValue);

    if (same (target.getValue(), normalised))
        return;

    // As the framework's VST3 layer hands on a host's automation: the value,
    // then its listeners (the editor's attachments) told on this thread.
    target.setValue (normalised);
    target.sendValueChangedMessageToListeners (normalised);
}

void Plugin::takePortValue (size_t index, float plainValue) noexcept
{
    auto& target = *parameters[index];
    const auto normalised = normalisedOf (target, index, plainValue);

    if (same (target.getValue(), normalised))
        return;

    target.setValue (normalised);
    holdSignalPathValue (index);
    unrelayed[index].store (true, std::memory_order_release);
}

void Plugin::holdSignalPathValue (size_t index) noexcept
{
    // As the parameter tree's listener takes a value: the parameter's,
    // unless it is within a rounding of the one held.
    const auto& parameter = *parameters[index];
    const auto value = parameter.convertFrom0to1 (parameter.getValue());
    auto& held = signalPathValues[index];

    if (! signalPathValueTaken[index].exchange (true) || ! juce::approximatelyEqual (held.load(), value))
        held.store (value);
}

void Plugin::parameterValueChanged (int index, float)
{
    if (index >= 0 && (size_t) index < numParameters && ! isRelayingPortValues())
        holdSignalPathValue ((size_t) index);
}

void Plugin::relayPortValues()
{
    const juce::ScopedLock oneAtATime (relaying);
    const juce::ScopedValueSetter<const Plugin*> marked (relayingOnThisThread, this);

    for (size_t i = 0; i < numParameters; ++i)
        if (unrelayed[i].exchange (false, std::memory_order_acquire))
            parameters[i]->sendValueChangedMessageToListeners (parameters[i]->getValue());
}

bool Plugin::isRelayingPortValues() const noexcept { return relayingOnThisThread == this; }

bool Plugin::takeControlPorts() noexcept
{
    bool tookAny = false;

    for (size_t i = 0; i < numParameters; ++i)
    {
        if (controls[i] == nullptr)
            continue;

        const auto value = *controls[i];

        if (std::isnan (value) || same (value, lastTaken[i]))
            continue;

        lastTaken[i] = value;

        if (! (restoredSincePortsTaken && same (value, heldAtRestore[i])))
        {
            takePortValue (i, value);
            tookAny = true;
        }
    }

    restoredSincePortsTaken = false;
    return tookAny;
}

void Plugin::run (uint32_t sampleCount) noexcept
{
    // A host must activate the plug-in before it runs it. One that does not
    // hears silence: the processor has no buffers yet, and sizing them here
    // would allocate on the audio thread; nor is there a delayed input to
    // pass on as bypass does, as no delay line exists yet.
    if (! prepared)
    {
        outputSilence (sampleCount);
        return;
    }

    // Values the host connected or set since the start count as set before
    // it (LV2 lets a host connect ports at any time; some do so only after
    // activate): the controls start at them instead of gliding in.
    if (takeControlPorts() && awaitingFirstRun)
        shell().startControlsAtPresentValues();

    awaitingFirstRun = false;

    if (freeWheeling != nullptr)
        audioProcessor->setNonRealtime (*freeWheeling > 0.0f);

    // lv2:enabled: above 0 the plug-in runs, at 0 the host bypasses it.
    processInPieces (sampleCount, enabled != nullptr && *enabled <= 0.0f);

    if (latency != nullptr)
        *latency = (float) audioProcessor->getLatencySamples();
}

void Plugin::outputSilence (uint32_t sampleCount) noexcept
{
    for (auto* out : audioOut)
        if (out != nullptr)
            std::fill_n (out, sampleCount, 0.0f);
}

void Plugin::processInPieces (uint32_t sampleCount, bool bypassed) noexcept
{
    // The processor runs in place on its own stereo buffer: a host may hand
    // the same buffer as an input and an output, and blocks longer than the
    // processor was prepared for go through in pieces.
    for (uint32_t start = 0; start < sampleCount;)
    {
        const auto length = (int) std::min<uint32_t> ((uint32_t) maxBlock, sampleCount - start);

        for (int channel = 0; channel < 2; ++channel)
        {
            if (const auto* in = audioIn[(size_t) channel])
                work.copyFrom (channel, 0, in + start, length);
            else
                work.clear (channel, 0, length);
        }

        juce::AudioBuffer<float> piece (work.getArrayOfWritePointers(), 2, length);

        if (bypassed)
            audioProcessor->processBlockBypassed (piece, noMidi);
        else
            audioProcessor->processBlock (piece, noMidi);

        for (int channel = 0; channel < 2; ++channel)
            if (auto* out = audioOut[(size_t) channel])
                std::copy_n (work.getReadPointer (channel), length, out + start);

        start += (uint32_t) length;
    }
}

LV2_State_Status Plugin::save (LV2_State_Store_Function store, LV2_State_Handle handle)
{
    if (! urids)
        return LV2_STATE_ERR_NO_FEATURE;

    // The tree saved holds the values the audio thread took up to now.
    relayPortValues();

    juce::MemoryBlock chunk;
    audioProcessor->getStateInformation (chunk);
    const auto text = stateTextOf (chunk);

    return store (handle, urids->stateKey, text.toRawUTF8(), text.getNumBytesAsUTF8() + 1, urids->atomString,
                  LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status Plugin::restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    if (! urids)
        return LV2_STATE_ERR_NO_FEATURE;

    // A restored state without a value for a control leaves it where the
    // tree holds it: the tree holds what the ports set up to now.
    relayPortValues();

    size_t size = 0;
    uint32_t type = 0, flags = 0;
    const auto* text = retrieve (handle, urids->stateKey, &size, &type, &flags);

    if (text == nullptr)
        return LV2_STATE_ERR_NO_PROPERTY;

    if (type != urids->atomString)
        return LV2_STATE_ERR_BAD_TYPE;

    const auto chunk = chunkOfStateText (static_cast<const char*> (text), size);

    if (! chunk || ! shell().applyState (chunk->getData(), (int) chunk->getSize()))
        return LV2_STATE_ERR_UNKNOWN;

    // The ports agree with the state from here on: what they hold now is not
    // taken (see the class comment), and a value that the host sets to what
    // the state holds changes nothing.
    for (size_t i = 0; i < numParameters; ++i)
    {
        heldAtRestore[i] = controls[i] != nullptr ? *controls[i] : none;
        lastTaken[i] = parameters[i]->convertFrom0to1 (parameters[i]->getValue());
    }

    restoredSincePortsTaken = true;
    return LV2_STATE_SUCCESS;
}

} // namespace coriel::lv2
