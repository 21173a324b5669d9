/*
 * Loads an LV2 audio effect from a bundle folder through lilv and presents it to a JUCE host as an
 * AudioPluginInstance. Both public functions read the folder through a cached Bundle. Loading then
 * sorts the ports into a PortLayout, builds an Lv2Effect with a parameter per control input, and
 * calls start() before handing it out. Values meet in portValues, one float per port index:
 * syncPorts() copies the parameters in, the plug-in reads and writes the slots it is connected to,
 * and saved states are read from there. A change of rate or a longer block goes through restart(),
 * which carries the state over to a new instance.
 */
#include "Lv2Instance.h"

#include "Lv2Editor.h"
#include "Lv2Lilv.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>

#include <atomic>
#include <cstring>
#include <map>
#include <vector>

namespace coriel::hosting
{
namespace
{

// The host's own ports, by their designations (named here: the LV2 headers
// the framework puts on the include path predate some of these names).
constexpr auto enabledDesignation = LV2_CORE_PREFIX "enabled";
constexpr auto freeWheelingDesignation = LV2_CORE_PREFIX "freeWheeling";
constexpr auto latencyDesignation = LV2_CORE_PREFIX "latency";

struct FreeNode
{
    void operator() (LilvNode* node) const { lilv_node_free (node); }
};
using Node = std::unique_ptr<LilvNode, FreeNode>;

struct FreeState
{
    void operator() (LilvState* state) const { lilv_state_free (state); }
};
using State = std::unique_ptr<LilvState, FreeState>;

// The node stays with its owner; a null node gives an empty string, so optional lilv results can
// be passed straight in.
juce::String textOf (const LilvNode* node)
{
    return node != nullptr ? juce::String::fromUTF8 (lilv_node_as_string (node)) : juce::String();
}

// For the lilv getters that hand over a new node: the text is copied out before `owned` frees the
// node at the end of the scope.
juce::String takeText (LilvNode* node)
{
    const Node owned (node);
    return textOf (node);
}

/** A file URI as a path. */
juce::String pathOf (const LilvNode* uri)
{
    // lilv allocates the path, so it goes back through lilv_free once the String holds its own
    // copy.
    auto* path = lilv_file_uri_parse (lilv_node_as_uri (uri), nullptr);
    const auto result = juce::String::fromUTF8 (path);
    lilv_free (path);
    return result;
}

//==============================================================================
/** One control input a host sets: its port, and what the bundle says of it. */
struct ControlPort
{
    // The port's place in the plug-in, which is also its slot in Lv2Effect::portValues.
    uint32_t index = 0;
    juce::String symbol, name;
    float minimum = 0.0f, maximum = 1.0f, defaultValue = 0.0f;
    bool toggled = false, integer = false;
};

/** The plug-in's ports as a host drives them. */
struct PortLayout
{
    uint32_t numPorts = 0;
    std::vector<uint32_t> audioInputs, audioOutputs;
    std::vector<ControlPort> controls; // the plug-in's own parameters
    std::optional<uint32_t> enabled, freeWheeling, latency; // the host's
};

/** An LV2 bundle in a lilv world of its own, kept for the rest of the
    process: its instances and their states refer to the world. */
class Bundle
{
public:
    // The full path is the key, so a second call for the same folder returns the same Bundle with
    // what was read the first time, even if the files have changed since. The Bundle is held by
    // pointer, so the reference stays good when the map grows.
    static Bundle& of (const juce::File& folder)
    {
        static std::map<juce::String, std::unique_ptr<Bundle>> read;
        // A folder seen for the first time gets a null entry here, which the test below fills.
        auto& bundle = read[folder.getFullPathName()];

        if (bundle == nullptr)
            bundle.reset (new Bundle (folder));

        return *bundle;
    }

    ~Bundle() { lilv_world_free (world); }

    // The caller owns the node. Used as a temporary inside a call, it lives until that full
    // expression ends, which is long enough for the lilv queries here.
    Node uri (const char* text) const { return Node (lilv_new_uri (world, text)); }

    bool is (const LilvPort* port, const char* portClass) const
    {
        return lilv_port_is_a (plugin, port, uri (portClass).get());
    }

    bool has (const LilvPort* port, const char* property) const
    {
        return lilv_port_has_property (plugin, port, uri (property).get());
    }

    /** The port a host finds by its designation, as an input or an output. */
    std::optional<uint32_t> designated (const char* direction, const char* designation) const
    {
        // lilv matches both the direction and the designation, so an output designated "enabled"
        // would not be taken for the host's input.
        const auto* port = lilv_plugin_get_port_by_designation (plugin, uri (direction).get(), uri (designation).get());
        return port != nullptr ? std::optional<uint32_t> (lilv_port_get_index (plugin, port)) : std::nullopt;
    }

    /** Nothing, with why in `whyNot`, where a port is of a kind this host
        has no buffer for (atom, CV) and the plug-in cannot run without it. */
    std::optional<PortLayout> ports (juce::String& whyNot) const;

    juce::PluginDescription description() const;

    // Declared before `plugin` and set in the initialiser list, because the constructor's body and
    // uri() already need it.
    LilvWorld* const world;
    // Belongs to the world and is not freed on its own. ports() and description() use it without a
    // test, so callers check it for null first.
    const LilvPlugin* plugin = nullptr; // the bundle's effect; none if it holds no effect
    lv2host::UridMap urids;

private:
    explicit Bundle (const juce::File& folder) : world (lilv_world_new())
    {
        // The trailing slash matters: lilv takes a bundle's URI as a directory, and relative file
        // names in its Turtle resolve against it.
        const Node location (lilv_new_file_uri (world, nullptr, (folder.getFullPathName() + "/").toRawUTF8()));
        lilv_world_load_bundle (world, location.get());
        const auto* plugins = lilv_world_get_all_plugins (world);

        // The macro's first argument names the lilv collection type, the last one the variable.
        // The first effect found wins; further plug-ins in the same bundle are ignored.
        LILV_FOREACH (plugins, i, plugins)
            if (isEffect (lilv_plugins_get (plugins, i)))
            {
                plugin = lilv_plugins_get (plugins, i);
                break;
            }
    }

    bool isEffect (const LilvPlugin* candidate) const
    {
        // An effect here has at least one audio input and one audio output, so a synthesiser
        // without audio input is passed over. The class list ends with a null pointer, as lilv's
        // variadic call requires.
        const auto audio = uri (LV2_CORE__AudioPort);
        return lilv_plugin_get_num_ports_of_class (candidate, audio.get(), uri (LV2_CORE__InputPort).get(), nullptr) > 0
            && lilv_plugin_get_num_ports_of_class (candidate, audio.get(), uri (LV2_CORE__OutputPort).get(), nullptr) > 0;
    }
};

// Walks the ports once in index order, so audio channel n is the n-th audio port of its direction.
// Host ports are looked up first, since the loop has to leave them out of the parameters.
std::optional<PortLayout> Bundle::ports (juce::String& whyNot) const
{
    PortLayout layout;
    layout.numPorts = lilv_plugin_get_num_ports (plugin);
    layout.enabled = designated (LV2_CORE__InputPort, enabledDesignation);
    layout.freeWheeling = designated (LV2_CORE__InputPort, freeWheelingDesignation);
    layout.latency = designated (LV2_CORE__OutputPort, latencyDesignation);

    // Where no output carries the designation, lilv's own latency query can still name the port.
    if (! layout.latency && lilv_plugin_has_latency (plugin))
        layout.latency = lilv_plugin_get_latency_port_index (plugin);

    for (uint32_t index = 0; index < layout.numPorts; ++index)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, index);
        const auto input = is (port, LV2_CORE__InputPort);

        if (is (port, LV2_CORE__AudioPort))
        {
            (input ? layout.audioInputs : layout.audioOutputs).push_back (index);
            continue;
        }

        // A port that is neither audio nor control is passed over if the plug-in allows it to stay
        // unconnected; otherwise the whole plug-in is turned down.
        if (! is (port, LV2_CORE__ControlPort))
        {
            if (has (port, LV2_CORE__connectionOptional))
                continue;

            whyNot = "its port " + textOf (lilv_port_get_symbol (plugin, port)) + " is of a kind this host does not feed";
            return std::nullopt;
        }

        // Outputs, the latency port among them, and the host's own inputs become no parameter. An
        // absent designation is an empty optional, which equals no index, so the comparisons need
        // no test of their own.
        if (! input || index == layout.enabled || index == layout.freeWheeling)
            continue;

        ControlPort control;
        control.index = index;
        control.symbol = textOf (lilv_port_get_symbol (plugin, port));
        control.name = takeText (lilv_port_get_name (plugin, port));
        // lilv fills these in the order default, minimum, maximum and passes ownership, so each
        // goes into a Node at once. One the bundle leaves out stays null.
        LilvNode *defaultNode = nullptr, *minimumNode = nullptr, *maximumNode = nullptr;
        lilv_port_get_range (plugin, port, &defaultNode, &minimumNode, &maximumNode);
        const Node defaultValue (defaultNode), minimum (minimumNode), maximum (maximumNode);
        // Missing limits become 0 and 1, and a missing default becomes the minimum. A port that
        // gives just a maximum of 10 ends up with the range 0 to 10 and default 0.
        control.minimum = minimum != nullptr ? lilv_node_as_float (minimum.get()) : 0.0f;
        control.maximum = maximum != nullptr ? lilv_node_as_float (maximum.get()) : 1.0f;
        control.defaultValue = defaultValue != nullptr ? lilv_node_as_float (defaultValue.get()) : control.minimum;
        control.toggled = has (port, LV2_CORE__toggled);
        control.integer = has (port, LV2_CORE__integer);
        layout.controls.push_back (control);
    }

    return layout;
}

juce::PluginDescription Bundle::description() const
{
    const auto audio = uri (LV2_CORE__AudioPort);
    const auto* pluginClass = lilv_plugin_get_class (plugin);
    const auto classUri = textOf (lilv_plugin_class_get_uri (pluginClass));

    juce::PluginDescription description;
    description.name = description.descriptiveName = takeText (lilv_plugin_get_name (plugin));
    description.manufacturerName = takeText (lilv_plugin_get_author_name (plugin));
    description.pluginFormatName = lv2FormatName;
    description.category = textOf (lilv_plugin_class_get_label (pluginClass));
    description.isInstrument = classUri == LV2_CORE__InstrumentPlugin || classUri == LV2_CORE__GeneratorPlugin;
    // Hosts know an LV2 plug-in by its URI, globally unique by the standard.
    description.fileOrIdentifier = textOf (lilv_plugin_get_uri (plugin));
    // The mask clears the sign bit, so the number is never negative: a hash of -1 becomes
    // 2147483647. Different URIs can share a hash, so the URI remains the real identifier.
    description.uniqueId = description.deprecatedUid = description.fileOrIdentifier.hashCode() & 0x7fffffff;
    description.numInputChannels = (int) lilv_plugin_get_num_ports_of_class (plugin, audio.get(), uri (LV2_CORE__InputPort).get(), nullptr);
    description.numOutputChannels = (int) lilv_plugin_get_num_ports_of_class (plugin, audio.get(), uri (LV2_CORE__OutputPort).get(), nullptr);
    // This is the time of the bundle's folder, not of the binary or the Turtle files inside it.
    description.lastFileModTime = juce::File (pathOf (lilv_plugin_get_bundle_uri (plugin))).getLastModificationTime();
    description.lastInfoUpdateTime = juce::Time::getCurrentTime();
    return description;
}

//==============================================================================
/** A control input as a host parameter: its plain value is what the port
    gets; hosts without the plug-in's own texts show it as a plain number. */
class ControlParameter final : public juce::AudioPluginInstance::HostedParameter
{
public:
    explicit ControlParameter (const ControlPort& portIn)
        : port (portIn), range (portIn.minimum, portIn.maximum), plain (portIn.defaultValue)
    {
    }

    uint32_t portIndex() const noexcept { return port.index; }
    float plainValue() const noexcept { return plain.load(); }

    /** A value the plug-in's side set (a state, its editor), passed on to
        the host's listeners. */
    void setPlainValue (float value)
    {
        // Out-of-range values are pulled to the nearest limit: 12 on a port of 0 to 10 is stored
        // as 10. The listeners then get the normalised value, here 1.0.
        plain = range.getRange().clipValue (value);
        sendValueChangedMessageToListeners (getValue());
    }

    float getValue() const override { return range.convertTo0to1 (plain.load()); }
    // The range is linear, so 0.25 on a port of 0 to 10 stores 2.5. Unlike setPlainValue() this
    // tells no listener, as the change comes from the host's side.
    void setValue (float normalised) override { plain = range.convertFrom0to1 (normalised); }
    float getDefaultValue() const override { return range.convertTo0to1 (port.defaultValue); }

    // The symbol identifies a port within its plug-in, and controlOnPort() finds parameters by
    // this same text when a state is restored.
    juce::String getParameterID() const override { return port.symbol; }
    juce::String getName (int maximumLength) const override { return port.name.substring (0, maximumLength); }
    juce::String getLabel() const override { return {}; }

    juce::String getText (float normalised, int) const override
    {
        const auto value = range.convertFrom0to1 (normalised);

        // For a toggled port anything above zero counts as on, whatever its range.
        if (port.toggled)
            return value > 0.0f ? "On" : "Off";

        return port.integer ? juce::String ((int) value) : juce::String (value);
    }

    float getValueForText (const juce::String& text) const override { return range.convertTo0to1 (text.getFloatValue()); }

    // Toggled is tested first, so a port marked both toggled and integer has two steps. An integer
    // port counts both ends: 0 to 10 gives 11 steps.
    int getNumSteps() const override
    {
        if (port.toggled)
            return 2;

        return port.integer ? (int) range.getRange().getLength() + 1 : juce::AudioProcessor::getDefaultNumParameterSteps();
    }

    bool isDiscrete() const override { return port.toggled || port.integer; }
    bool isBoolean() const override { return port.toggled; }

private:
    const ControlPort port;
    const juce::NormalisableRange<float> range;
    // Holds the port's own units, not the normalised value. It is atomic because the host or an
    // editor may set it while a block is being processed; syncPorts() picks it up at the next run.
    std::atomic<float> plain;
};

/** The host's bypass, which an LV2 host engages through the plug-in's
    lv2:enabled port (0 = bypassed). */
class BypassParameter final : public juce::AudioProcessorParameter
{
public:
    // The sense is the reverse of the port's: true here makes runInPieces() write 0 to
    // lv2:enabled.
    bool engaged() const noexcept { return bypassed.load(); }

    float getValue() const override { return bypassed ? 1.0f : 0.0f; }
    // Hosts send a normalised float, so 0.5 and above count as bypassed.
    void setValue (float value) override { bypassed = value >= 0.5f; }
    float getDefaultValue() const override { return 0.0f; }
    juce::String getName (int maximumLength) const override { return juce::String ("Bypass").substring (0, maximumLength); }
    juce::String getLabel() const override { return {}; }
    juce::String getText (float value, int) const override { return value >= 0.5f ? "On" : "Off"; }
    float getValueForText (const juce::String& text) const override { return text.equalsIgnoreCase ("on") ? 1.0f : 0.0f; }
    int getNumSteps() const override { return 2; }
    bool isDiscrete() const override { return true; }
    bool isBoolean() const override { return true; }

private:
    std::atomic<bool> bypassed { false };
};

//==============================================================================
/** The features an instance is made with: the URID map, and the block
    lengths and sample rate as options. */
class InstanceFeatures
{
public:
    InstanceFeatures (lv2host::UridMap& urids, double sampleRate, int maxBlockLengthIn)
        : maxBlockLength (maxBlockLengthIn), rate ((float) sampleRate)
    {
        const auto intType = urids.map (LV2_ATOM__Int);
        // Each option points at a member of this object, not at a copy of the value. The rate is
        // held as a float since that is the type declared for it here. The zeroed entry ends the
        // list for the plug-in.
        options = { { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlockLength },
                    { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), intType, &maxBlockLength },
                    { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate), sizeof (float), urids.map (LV2_ATOM__Float), &rate },
                    { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
        // boundedBlockLength carries no data: it is a promise that no run exceeds the maximum,
        // which runInPieces() keeps by splitting longer buffers.
        features = { { LV2_URID__map, urids.mapData() },
                     { LV2_URID__unmap, urids.unmapData() },
                     { LV2_OPTIONS__options, options.data() },
                     { LV2_BUF_SIZE__boundedBlockLength, nullptr } };

        // Addresses are taken once `features` is complete, since growing that vector later would
        // move its elements and leave the list pointing at freed memory.
        for (auto& feature : features)
            list.push_back (&feature);

        // LV2 expects the feature array to end with a null pointer.
        list.push_back (nullptr);
    }

    // A copy's lists would still point into the original's members, so the object is held by
    // unique_ptr and not copied.
    InstanceFeatures (const InstanceFeatures&) = delete;
    InstanceFeatures& operator= (const InstanceFeatures&) = delete;

    const LV2_Feature* const* get() const noexcept { return list.data(); }
    int blockLength() const noexcept { return maxBlockLength; }

private:
    int32_t maxBlockLength;
    float rate;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> features;
    std::vector<const LV2_Feature*> list;
};

//==============================================================================
class Lv2Effect final : public juce::AudioPluginInstance
{
public:
    Lv2Effect (Bundle& bundleIn, const PortLayout& layoutIn)
        : AudioPluginInstance (busesOf (layoutIn)),
          bundle (bundleIn),
          layout (layoutIn),
          description (bundleIn.description()),
          portValues (layoutIn.numPorts, 0.0f)
    {
        for (const auto& control : layout.controls)
        {
            // The processor takes ownership, so the plain pointer is kept before the move. These
            // pointers stay good until the base class is destroyed, after this class's own
            // destructor has run.
            auto parameter = std::make_unique<ControlParameter> (control);
            controls.push_back (parameter.get());
            addHostedParameter (std::move (parameter));
        }
    }

    ~Lv2Effect() override
    {
        // The instance goes first, while the features and port values it was given still exist:
        // members are destroyed after this body.
        stop();

        if (uis != nullptr)
            lilv_uis_free (uis);
    }

    /** Makes the instance through lilv; false, with why in `error`, where
        the plug-in refuses to start. */
    bool start (double sampleRate, int maximumBlockLength, juce::String& error)
    {
        // The block length is raised to at least 1, because runInPieces() steps by it and a step
        // of 0 would never end. The features are stored rather than passed as a temporary, since
        // saving and restoring a state hand them over again.
        features = std::make_unique<InstanceFeatures> (bundle.urids, sampleRate, juce::jmax (1, maximumBlockLength));
        instance = lilv_plugin_instantiate (bundle.plugin, sampleRate, features->get());

        if (instance == nullptr)
        {
            error = "the plug-in refused to start (its message, if any, is above)";
            return false;
        }

        // prepareToPlay() compares against this to tell whether the instance still fits.
        instanceRate = sampleRate;
        // The slots are filled before they are connected, so the plug-in finds the current
        // parameter values there.
        syncPorts();

        // Controls are connected once and keep their slots, so a new value just has to be written
        // to portValues. Control outputs have slots too, which is how the latency comes back.
        // Audio ports wait for run(), as their buffers change with each piece.
        for (uint32_t index = 0; index < layout.numPorts; ++index)
            if (! isAudio (index))
                lilv_instance_connect_port (instance, index, &portValues[index]);

        return true;
    }

    const juce::String getName() const override { return description.name; }
    void fillInPluginDescription (juce::PluginDescription& target) const override { target = description; }

    void prepareToPlay (double sampleRate, int maximumBlockLength) override
    {
        // An LV2 instance runs at the rate it was made for, in blocks no longer
        // than it was told: for another, it is made anew with its state.
        if (! juce::approximatelyEqual (sampleRate, instanceRate) || maximumBlockLength > features->blockLength())
            restart (sampleRate, maximumBlockLength);

        // Sized for the longest piece, so run() can copy its inputs without allocating.
        inputCopy.setSize ((int) layout.audioInputs.size(), features->blockLength());
        syncPorts();

        // After a restart of an active instance, the nested prepareToPlay() has already activated
        // the new one, and the flag stops a second activation.
        if (! active)
            lilv_instance_activate (instance);

        active = true;
    }

    void releaseResources() override
    {
        // The flag pairs each deactivation with an activation, so repeated calls do nothing. The
        // instance itself is kept, and prepareToPlay() can activate it again.
        if (active)
            lilv_instance_deactivate (instance);

        active = false;
    }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { runInPieces (buffer, false); }
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override { jassertfalse; }

    using AudioPluginInstance::processBlockBypassed;

    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        // With an lv2:enabled port the plug-in keeps running and handles the bypass itself;
        // without one, JUCE's default bypass takes over and the plug-in is not run.
        if (layout.enabled)
            runInPieces (buffer, true);
        else
            AudioPluginInstance::processBlockBypassed (buffer, midi);
    }

    // Null tells the host that there is no bypass parameter, which leaves processBlockBypassed()
    // as its way to bypass.
    juce::AudioProcessorParameter* getBypassParameter() const override { return layout.enabled ? &bypass : nullptr; }

    bool isBusesLayoutSupported (const BusesLayout& buses) const override
    {
        // The channel counts must match the audio ports exactly, because run() connects every one
        // of them.
        return buses.getMainInputChannels() == (int) layout.audioInputs.size()
            && buses.getMainOutputChannels() == (int) layout.audioOutputs.size();
    }

    // An LV2 plug-in reports no tail.
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    bool hasEditor() const override { return findX11Ui() != nullptr; }
    juce::AudioProcessorEditor* createEditor() override { return makeLv2Editor (*this, uiSource()).release(); }

    /** The state as lilv writes it, in Turtle: the plug-in's own properties
        and every control input's value. */
    void getStateInformation (juce::MemoryBlock& block) override
    {
        // lilv reads the values through portValue(), which looks in portValues. Without this, a
        // parameter changed since the last block would be saved with its old value.
        syncPorts();
        const State state (lilv_state_new_from_instance (bundle.plugin, instance, bundle.urids.mapData(), nullptr, nullptr, nullptr, nullptr,
                                                         portValue, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features->get()));
        const auto stateUri = description.fileOrIdentifier + "/savedState";
        auto* text = state != nullptr ? lilv_state_to_string (bundle.world, bundle.urids.mapData(), bundle.urids.unmapData(), state.get(),
                                                              stateUri.toRawUTF8(), nullptr)
                                      : nullptr;
        // Emptied first, so a failed save leaves an empty block and not the caller's earlier
        // contents.
        block.reset();

        // The terminating zero is left out; setStateInformation() puts one back by copying into a
        // std::string.
        if (text != nullptr)
            block.append (text, std::strlen (text));

        lilv_free (text);
    }

    /** Restores a state in Turtle (a saved one, or a preset's); a text that
        holds no state changes nothing. */
    void setStateInformation (const void* data, int size) override
    {
        // The host's block need not end in a zero, which lilv's parser requires, so the text is
        // copied. A negative size counts as empty.
        const std::string text (static_cast<const char*> (data), (size_t) juce::jmax (0, size));

        if (! lv2host::namesAPreset (text))
            return;

        const State state (lilv_state_new_from_string (bundle.world, bundle.urids.mapData(), text.c_str()));

        // lilv calls setPortValue() for the stored port values and hands the plug-in's own
        // properties to the instance.
        if (state != nullptr)
            lilv_state_restore (state.get(), instance, setPortValue, this, 0, features->get());
    }

private:
    // Returns the first X11 UI, or null if there is none. The pointer belongs to the cached
    // collection in `uis`, so it lasts until the destructor frees that.
    const LilvUI* findX11Ui() const
    {
        const auto x11 = bundle.uri (LV2_UI__X11UI);
        const auto* all = x11Uis();

        // The first `uis` is a name the macro pastes into lilv's function names, not the member of
        // the same name; the collection walked is `all`.
        LILV_FOREACH (uis, i, all)
            if (lilv_ui_is_a (lilv_uis_get (all, i), x11.get()))
                return lilv_uis_get (all, i);

        return nullptr;
    }

    // Needs hasEditor() to be true, since the UI found is read right away.
    Lv2UiSource uiSource()
    {
        const auto* x11Ui = findX11Ui();
        Lv2UiSource source;
        source.binary = pathOf (lilv_ui_get_binary_uri (x11Ui));
        source.bundle = pathOf (lilv_ui_get_bundle_uri (x11Ui));
        source.uri = textOf (lilv_ui_get_uri (x11Ui));
        source.pluginUri = description.fileOrIdentifier;
        source.map = bundle.urids.mapData();
        source.unmap = bundle.urids.unmapData();
        source.instance = lilv_instance_get_handle (instance);

        // The editor reads and writes through the parameters, not the ports, so its changes are
        // clipped, reach the host's listeners, and get to the plug-in at the next syncPorts(). The
        // closures hold plain pointers and must not outlive this processor.
        for (auto* control : controls)
            source.controls.push_back ({ control->portIndex(), [control] { return control->plainValue(); },
                                         [control] (float value) { control->setPlainValue (value); } });

        return source;
    }

    // Static because it runs for the base class's initialiser, before `layout` or any other member
    // exists. One port gives a mono bus, two a stereo one.
    static BusesProperties busesOf (const PortLayout& layout)
    {
        return BusesProperties()
            .withInput ("Input", juce::AudioChannelSet::canonicalChannelSet ((int) layout.audioInputs.size()), true)
            .withOutput ("Output", juce::AudioChannelSet::canonicalChannelSet ((int) layout.audioOutputs.size()), true);
    }

    bool isAudio (uint32_t index) const
    {
        const auto in = [index] (const std::vector<uint32_t>& ports) { return std::find (ports.begin(), ports.end(), index) != ports.end(); };
        return in (layout.audioInputs) || in (layout.audioOutputs);
    }

    const LilvUIs* x11Uis() const
    {
        // Asked for when first needed and then kept, as the UIs handed out belong to this
        // collection.
        if (uis == nullptr)
            uis = lilv_plugin_get_uis (bundle.plugin);

        return uis;
    }

    /** The host's values onto the ports, as a run or a saved state takes them. */
    void syncPorts()
    {
        // Copied into plain floats because the plug-in reads its port through an ordinary pointer,
        // not an atomic.
        for (const auto* control : controls)
            portValues[control->portIndex()] = control->plainValue();

        if (layout.freeWheeling)
            portValues[*layout.freeWheeling] = isNonRealtime() ? 1.0f : 0.0f;
    }

    /** Blocks no longer than the instance was told, with the host's bypass
        on the lv2:enabled port; the latency it then reports is taken. */
    void runInPieces (juce::AudioBuffer<float>& buffer, bool bypassed)
    {
        syncPorts();

        // Either way of bypassing is enough: the host calling processBlockBypassed(), or the
        // bypass parameter being on. This is set after syncPorts(), which leaves the enabled port
        // alone.
        if (layout.enabled)
            portValues[*layout.enabled] = bypassed || bypass.engaged() ? 0.0f : 1.0f;

        // With a block length of 512, a buffer of 1200 samples runs as 512, 512 and 176. An empty
        // buffer runs nothing.
        for (int start = 0; start < buffer.getNumSamples(); start += features->blockLength())
            run (buffer, start, juce::jmin (features->blockLength(), buffer.getNumSamples() - start));

        // Read after the last piece, when the plug-in has written its output. The port holds a
        // float, so 63.6 becomes 64 samples, and the host is told when the number differs from the
        // current one.
        if (layout.latency)
            if (const auto reported = juce::roundToInt (portValues[*layout.latency]); reported != getLatencySamples())
                setLatencySamples (reported);
    }

    void run (juce::AudioBuffer<float>& buffer, int start, int length)
    {
        // The inputs are copied: the outputs are written into the same buffer.
        for (size_t channel = 0; channel < layout.audioInputs.size(); ++channel)
        {
            // If the buffer has fewer channels than the plug-in has inputs, the last one is
            // repeated: with one channel, the second input gets min(1, 0) = 0, the same as the
            // first.
            const auto source = juce::jmin ((int) channel, buffer.getNumChannels() - 1);
            inputCopy.copyFrom ((int) channel, 0, buffer, source, start, length);
            lilv_instance_connect_port (instance, layout.audioInputs[channel], inputCopy.getWritePointer ((int) channel));
        }

        // Connected anew for each piece because the write position moves: a piece starting at 512
        // writes from sample 512 of each channel. The buffer needs a channel for every output.
        for (size_t channel = 0; channel < layout.audioOutputs.size(); ++channel)
            lilv_instance_connect_port (instance, layout.audioOutputs[channel], buffer.getWritePointer ((int) channel, start));

        lilv_instance_run (instance, (uint32_t) length);
    }

    /** Makes the instance anew for another rate or block length, with the
        state it had. */
    void restart (double sampleRate, int maximumBlockLength)
    {
        // The state has to be taken while the old instance still exists, and the flag read before
        // stop() clears it.
        juce::MemoryBlock state;
        getStateInformation (state);
        const auto wasActive = active;
        stop();
        juce::String error;

        // By now the old instance is gone, so a refusal leaves none to fall back on and is thrown
        // to the caller of prepareToPlay().
        if (! start (sampleRate, maximumBlockLength, error))
            throw std::runtime_error ("cannot make the LV2 instance anew: " + error.toStdString());

        // Restored before activation, so the new instance starts processing with its earlier
        // settings.
        setStateInformation (state.getData(), (int) state.getSize());
        active = false;

        // This does not loop: start() has recorded the new rate and block length, so the nested
        // call finds a fitting instance and goes on to activate it.
        if (wasActive)
            prepareToPlay (sampleRate, maximumBlockLength);
    }

    // Deactivates before freeing, the order LV2 asks for. It copes with a missing instance, so it
    // can follow a failed start(). start() itself does not free an earlier instance, so this must
    // come first when one is replaced.
    void stop()
    {
        releaseResources();

        if (instance != nullptr)
            lilv_instance_free (instance);

        instance = nullptr;
    }

    // Null for a symbol that is no parameter: an output, one of the host's own ports, or a port
    // the plug-in lacks.
    ControlParameter* controlOnPort (const char* symbol) const
    {
        for (auto* control : controls)
            if (control->getParameterID() == juce::String::fromUTF8 (symbol))
                return control;

        return nullptr;
    }

    // lilv's callback while saving, with the effect passed through `self`. It returns a pointer
    // into portValues, not a copy, so syncPorts() must have run beforehand.
    static const void* portValue (const char* symbol, void* self, uint32_t* size, uint32_t* type)
    {
        auto& effect = *static_cast<Lv2Effect*> (self);
        const Node name (lilv_new_string (effect.bundle.world, symbol));
        const auto* port = lilv_plugin_get_port_by_symbol (effect.bundle.plugin, name.get());

        if (port == nullptr)
            return nullptr;

        *size = sizeof (float);
        *type = effect.bundle.urids.map (LV2_ATOM__Float);
        return &effect.portValues[lilv_port_get_index (effect.bundle.plugin, port)];
    }

    // lilv's callback while restoring. It sets the parameter rather than the port, because the
    // next syncPorts() would overwrite a value written to the port alone.
    static void setPortValue (const char* symbol, void* self, const void* value, uint32_t size, uint32_t type)
    {
        auto& effect = *static_cast<Lv2Effect*> (self);
        const auto plain = lv2host::portValueAsFloat (effect.bundle.urids, value, size, type);

        // A value that cannot be read as a float is skipped, and the parameter keeps what it had.
        // A stored 0 is still a value and goes through.
        if (! plain)
            return;

        // Stored values for the host's own ports find no parameter here, so a restored state does
        // not change the bypass or the latency.
        if (auto* control = effect.controlOnPort (symbol))
            control->setPlainValue (*plain);
    }

    // A plain reference is enough, since bundles are kept for the rest of the process.
    Bundle& bundle;
    const PortLayout layout;
    const juce::PluginDescription description;
    std::vector<ControlParameter*> controls; // owned by the processor's parameter tree
    // Mutable because the const getBypassParameter() has to return a non-const pointer. It is not
    // added to the parameter tree, so it is not among the controls.
    mutable BypassParameter bypass;
    // The plug-in holds addresses into this vector, so it keeps the size it was constructed with.
    std::vector<float> portValues; // by port index; the audio ports' entries are unused
    juce::AudioBuffer<float> inputCopy;
    std::unique_ptr<InstanceFeatures> features;
    LilvInstance* instance = nullptr;
    double instanceRate = 0.0;
    bool active = false;
    mutable LilvUIs* uis = nullptr;
};

} // namespace

std::optional<juce::PluginDescription> describeLv2Effect (const juce::File& bundle, juce::String& whyNot)
{
    // Reading does not make an instance, so a bundle can be described without running its plug-in.
    auto& read = Bundle::of (bundle);

    if (read.plugin == nullptr)
    {
        whyNot = bundle.getFullPathName() + " holds no LV2 effect";
        return std::nullopt;
    }

    return read.description();
}

std::unique_ptr<juce::AudioPluginInstance> loadLv2Effect (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error)
{
    auto& read = Bundle::of (bundle);

    if (read.plugin == nullptr)
    {
        error = bundle.getFullPathName() + " holds no LV2 effect";
        return nullptr;
    }

    // Fails before anything is built if a required port cannot be fed; ports() has then put the
    // reason in `error`.
    const auto layout = read.ports (error);

    if (! layout)
        return nullptr;

    auto effect = std::make_unique<Lv2Effect> (read, *layout);

    // On a refusal the effect is destroyed on return, and its destructor copes with having no
    // instance. A caller therefore never gets an effect that has not started.
    if (! effect->start (sampleRate, blockSize, error))
        return nullptr;

    return effect;
}

} // namespace coriel::hosting
