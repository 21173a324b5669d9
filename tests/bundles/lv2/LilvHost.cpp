/*
 * Plays the LV2 host for the plug-in under test: it loads one bundle through lilv, instantiates
 * the plug-in with a chosen set of features, runs it, and saves and restores its state. One
 * process-wide host owns the lilv world and answers port and URID lookups for the instances. Each
 * instance keeps its control values in a vector the plug-in is connected to, so a value written
 * there is what the next run reads. The feature list built at construction is handed over again on
 * save and restore, so it must live as long as the instance. The free functions at the end turn
 * states into Turtle and back.
 */
#include "LilvHost.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/presets/presets.h>
#include <serd/serd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

namespace coriel::test
{

//==============================================================================
Lv2Host& Lv2Host::get()
{
    static Lv2Host host;
    return host;
}

// Loads just the one bundle, so plug-ins installed on the machine cannot be picked up instead. The
// world owns lilvPlugin, while the URI nodes are ours to free. A bundle without the plug-in only
// prints a message here; instances then find a null plug-in and do not start.
Lv2Host::Lv2Host()
{
    lilvWorld = lilv_world_new();
    auto* bundle = lilv_new_file_uri (lilvWorld, nullptr, CORIEL_LV2_BUNDLE_PATH "/");
    lilv_world_load_bundle (lilvWorld, bundle);
    lilv_node_free (bundle);

    auto* uri = lilv_new_uri (lilvWorld, CORIEL_LV2_URI);
    lilvPlugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (lilvWorld), uri);
    lilv_node_free (uri);

    if (lilvPlugin == nullptr)
        std::fprintf (stderr, "lilv host: no plug-in <%s> in %s\n", CORIEL_LV2_URI, CORIEL_LV2_BUNDLE_PATH);
}

Lv2Host::~Lv2Host() { lilv_world_free (lilvWorld); }

// An unknown symbol, or a missing plug-in, gives the largest uint32_t. Callers rely on that value
// failing their check against ports.size().
uint32_t Lv2Host::portIndex (const char* symbol) const
{
    if (lilvPlugin == nullptr)
        return std::numeric_limits<uint32_t>::max();

    auto* node = lilv_new_string (lilvWorld, symbol);
    const auto* port = lilv_plugin_get_port_by_symbol (lilvPlugin, node);
    lilv_node_free (node);
    return port != nullptr ? lilv_port_get_index (lilvPlugin, port) : std::numeric_limits<uint32_t>::max();
}

//==============================================================================
struct Lv2Instance::Options
{
    LV2_Options_Option list[2] {};
    // Points at the list in this same object, so a copied or moved Options would still refer to
    // the old list. The instance therefore holds it on the heap.
    LV2_Feature feature { LV2_OPTIONS__options, list };
};

namespace
{
    LV2_Feature boundedBlockLength { LV2_BUF_SIZE__boundedBlockLength, nullptr };

    const uint32_t noPort = std::numeric_limits<uint32_t>::max();
} // namespace

Lv2Instance::Lv2Instance (double sampleRate, MaxBlockForm form, int maxBlockLength, UridMapFeature map)
    : host (Lv2Host::get())
{
    // Leaves ports empty, so control() and latency() give their not-found answers.
    if (host.plugin() == nullptr)
        return;

    auto& urids = host.urids();

    if (map == UridMapFeature::offered)
        featureData = { { LV2_URID__map, urids.mapData() }, { LV2_URID__unmap, urids.unmapData() } };

    // The list holds addresses of featureData's elements, so featureData must not change from here
    // on.
    for (auto& feature : featureData)
        features.push_back (&feature);

    // An option's key and type are URIDs, so without the map feature there is no way to state one.
    if (form != MaxBlockForm::noOptions && map == UridMapFeature::offered)
    {
        uint32_t size = 8;
        const char* type = LV2_ATOM__Long;

        switch (form)
        {
            case MaxBlockForm::int32:
            {
                const auto value = (int32_t) maxBlockLength;
                // The assignment inside the call also sets the size the option states, here 4 in
                // place of the initial 8.
                std::memcpy (maxBlockValue, &value, size = sizeof (value));
                type = LV2_ATOM__Int;
                break;
            }
            case MaxBlockForm::int64AsInt:
            case MaxBlockForm::long64:
            {
                // Both forms carry the same eight bytes and differ in the type they state.
                // int64AsInt calls them an Int, whose body is four bytes, so size and type
                // disagree.
                const auto value = (int64_t) maxBlockLength;
                std::memcpy (maxBlockValue, &value, size = sizeof (value));
                type = form == MaxBlockForm::long64 ? LV2_ATOM__Long : LV2_ATOM__Int;
                break;
            }
            case MaxBlockForm::float32:
            {
                const auto value = (float) maxBlockLength;
                std::memcpy (maxBlockValue, &value, size = sizeof (value));
                type = LV2_ATOM__Float;
                break;
            }
            case MaxBlockForm::double64:
            case MaxBlockForm::noOptions:
            {
                // The enclosing condition rules out noOptions, so only double64 gets here.
                const auto value = (double) maxBlockLength;
                std::memcpy (maxBlockValue, &value, size = sizeof (value));
                type = LV2_ATOM__Double;
                break;
            }
        }

        options = std::make_unique<Options>();
        // Only the first entry is filled: the second stays zeroed and ends the list. The option
        // points at maxBlockValue and holds no copy, so those bytes must outlive the plug-in's use
        // of it.
        options->list[0] = { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), size, urids.map (type), maxBlockValue };
        features.push_back (&boundedBlockLength);
        features.push_back (&options->feature);
    }

    // LV2 feature arrays end with a null pointer, so nothing may be appended after this.
    features.push_back (nullptr);

    const auto* plugin = host.plugin();
    const auto numPorts = lilv_plugin_get_num_ports (plugin);
    ports.assign (numPorts, 0.0f);
    std::vector<float> minimum (numPorts), maximum (numPorts);
    defaults.assign (numPorts, 0.0f);
    // lilv gives NaN for a port that states no default, which resetControls() turns into 0.
    lilv_plugin_get_port_ranges_float (plugin, minimum.data(), maximum.data(), defaults.data());

    instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());

    if (instance == nullptr)
        return;

    auto* controlPortClass = lilv_new_uri (host.world(), LV2_CORE__ControlPort);

    // The plug-in keeps these addresses, so ports must not be resized while it is connected. Audio
    // ports are left to run(), which gets their buffers from its caller.
    for (uint32_t index = 0; index < numPorts; ++index)
        if (lilv_port_is_a (plugin, lilv_plugin_get_port_by_index (plugin, index), controlPortClass))
            lilv_instance_connect_port (instance, index, &ports[index]);

    lilv_node_free (controlPortClass);
    resetControls();
}

Lv2Instance::~Lv2Instance()
{
    if (instance == nullptr)
        return;

    // An active LV2 instance has to be deactivated before it is freed. This does nothing if it is
    // not active.
    deactivate();
    lilv_instance_free (instance);
}

float& Lv2Instance::control (const char* symbol)
{
    // Takes writes to unknown symbols without reaching the plug-in. It is shared, so a value
    // written under one unknown symbol is read back under another.
    static float nowhere = 0.0f;
    const auto index = host.portIndex (symbol);
    return index < ports.size() ? ports[index] : nowhere;
}

// NaN says there is no such port, which a real latency of 0 could not.
float Lv2Instance::latency() const
{
    const auto index = host.portIndex ("latency");
    return index < ports.size() ? ports[index] : std::numeric_limits<float>::quiet_NaN();
}

// Writes the connected storage directly, so the plug-in sees the defaults at its next run.
void Lv2Instance::resetControls()
{
    for (size_t index = 0; index < ports.size(); ++index)
        ports[index] = std::isnan (defaults[index]) ? 0.0f : defaults[index]; // the latency output has no default
}

// Needs a started instance. Afterwards control() still changes ports, but the plug-in no longer
// reads them, and nothing here connects them again.
void Lv2Instance::disconnectControls()
{
    auto* controlPortClass = lilv_new_uri (host.world(), LV2_CORE__ControlPort);

    for (uint32_t index = 0; index < ports.size(); ++index)
        if (lilv_port_is_a (host.plugin(), lilv_plugin_get_port_by_index (host.plugin(), index), controlPortClass))
            lilv_instance_connect_port (instance, index, nullptr);

    lilv_node_free (controlPortClass);
}

void Lv2Instance::activate()
{
    // The flag keeps activate and deactivate strictly paired, as LV2 requires, however often a
    // test calls either.
    if (instance != nullptr && ! active)
    {
        lilv_instance_activate (instance);
        active = true;
    }
}

void Lv2Instance::deactivate()
{
    if (instance != nullptr && active)
    {
        lilv_instance_deactivate (instance);
        active = false;
    }
}

void Lv2Instance::run (const float* inLeft, const float* inRight, float* outLeft, float* outRight, uint32_t count)
{
    // Looked up once for the whole process, which holds because all instances come from the same
    // plug-in.
    static const uint32_t audio[4] { Lv2Host::get().portIndex ("audio_in_1"), Lv2Host::get().portIndex ("audio_in_2"),
                                     Lv2Host::get().portIndex ("audio_out_1"), Lv2Host::get().portIndex ("audio_out_2") };
    const void* buffers[4] { inLeft, inRight, outLeft, outRight };

    if (instance == nullptr)
        return;

    // Connected anew for each run, since the caller's buffers may differ. The plug-in keeps the
    // pointers after the call until the next run replaces them.
    for (size_t n = 0; n < 4; ++n)
        if (audio[n] != noPort)
            lilv_instance_connect_port (instance, audio[n], const_cast<void*> (buffers[n]));

    lilv_instance_run (instance, count);
}

//==============================================================================
const LV2_State_Interface* Lv2Instance::stateInterface() const
{
    return instance != nullptr ? static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface))
                               : nullptr;
}

LV2_Handle Lv2Instance::handle() const { return lilv_instance_get_handle (instance); }

// Nothing is returned if the plug-in has no state interface or its save fails; an empty vector
// means it saved successfully but stored nothing.
std::optional<std::vector<StoredProperty>> Lv2Instance::saved()
{
    const auto* state = stateInterface();

    if (state == nullptr)
        return std::nullopt;

    std::vector<StoredProperty> properties;
    // Copies the bytes, because the value need not outlive the call. Properties stay in the order
    // stored, and a key stored twice appears twice.
    const auto store = [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t flags) {
        static_cast<std::vector<StoredProperty>*> (handle)->push_back ({ key, type, flags, std::string (static_cast<const char*> (value), size) });
        return LV2_STATE_SUCCESS;
    };

    if (state->save (lilv_instance_get_handle (instance), store, &properties, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data()) != LV2_STATE_SUCCESS)
        return std::nullopt;

    return properties;
}

// The callback by which lilv reads a port's value while it makes a state. The pointer goes
// straight into ports.
const void* Lv2Instance::portValue (const char* symbol, void* self, uint32_t* size, uint32_t* type)
{
    auto& instance = *static_cast<Lv2Instance*> (self);
    const auto index = instance.host.portIndex (symbol);

    if (index >= instance.ports.size())
        return nullptr;

    *size = sizeof (float);
    *type = instance.host.urid (LV2_ATOM__Float);
    return &instance.ports[index];
}

void Lv2Instance::setPortValue (const char* symbol, void* self, const void* value, uint32_t size, uint32_t type)
{
    auto& instance = *static_cast<Lv2Instance*> (self);
    const auto index = instance.host.portIndex (symbol);

    if (index >= instance.ports.size())
        return;

    // A value that does not convert to a float leaves the port as it was.
    if (const auto plain = lv2host::portValueAsFloat (instance.host.urids(), value, size, type))
        instance.ports[index] = *plain;
}

// Gathers both halves of a state: port values through portValue and properties through the
// plug-in's own save. The four nulls are directories for files, none of which is given.
State Lv2Instance::lilvState()
{
    if (instance == nullptr)
        return nullptr;

    return State (lilv_state_new_from_instance (host.plugin(), instance, host.urids().mapData(), nullptr, nullptr, nullptr, nullptr,
                                                portValue, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data()));
}

namespace
{
    // lilv asks an instance for its state interface by URI alone, with no
    // handle: what the status is written to lives here, one restore at a time.
    struct StatusOfRestore
    {
        const LV2_State_Interface* plugins = nullptr;
        // Stays empty until lilv really calls restore, which tells a restore never made from one
        // that failed.
        std::optional<LV2_State_Status> status;
    };

    StatusOfRestore watched;

    LV2_State_Status watchedRestore (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, uint32_t flags,
                                     const LV2_Feature* const* features)
    {
        // lilv_state_restore returns nothing, so the plug-in's answer has to be caught on its way
        // through.
        watched.status = watched.plugins->restore (handle, retrieve, state, flags, features);
        return *watched.status;
    }

    const void* watchedExtensionData (const char* uri)
    {
        // Static because lilv uses the returned pointer after this function ends. Save goes to the
        // plug-in unchanged. The plug-in's interface must already be in watched, as it is read
        // whatever the URI.
        static LV2_State_Interface watching {};
        watching = { watched.plugins->save, watchedRestore };
        return uri != nullptr && std::strcmp (uri, LV2_STATE__interface) == 0 ? &watching : nullptr;
    }
} // namespace

std::optional<LV2_State_Status> Lv2Instance::restore (const LilvState& state)
{
    watched = { stateInterface(), std::nullopt };

    // A non-null interface also proves that instance is not null, which the dereference below
    // needs.
    if (watched.plugins == nullptr)
        return std::nullopt;

    // The same instance, seen by lilv through a descriptor whose state
    // interface passes lilv's own retrieve function on to the plug-in's.
    auto descriptor = *instance->lv2_descriptor;
    // Only the copy is altered, so the plug-in's real descriptor keeps its own extension_data.
    descriptor.extension_data = watchedExtensionData;
    LilvInstance seen { &descriptor, instance->lv2_handle, nullptr };

    lilv_state_restore (&state, &seen, setPortValue, this, 0, features.data());
    // Takes the status and clears watched in one step, so no pointer or status is left for the
    // next restore.
    return std::exchange (watched, {}).status;
}

// Goes round lilv and offers the plug-in a single property exactly as given, whatever its type or
// size. Ports are not touched. The property lives on this stack frame, so it is valid only during
// the call.
LV2_State_Status Lv2Instance::restore (LV2_URID key, LV2_URID type, const void* value, size_t size)
{
    struct Property
    {
        LV2_URID key, type;
        const void* value;
        size_t size;
    } property { key, type, value, size };

    const auto retrieve = [] (LV2_State_Handle handle, uint32_t wanted, size_t* size, uint32_t* type, uint32_t* flags) -> const void* {
        const auto& p = *static_cast<const Property*> (handle);

        // Null tells the plug-in that the state does not hold the key it asked for.
        if (wanted != p.key)
            return nullptr;

        *size = p.size;
        *type = p.type;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return p.value;
    };

    const auto* state = stateInterface();
    return state != nullptr ? state->restore (lilv_instance_get_handle (instance), retrieve, &property, 0, features.data())
                            : LV2_STATE_ERR_NO_FEATURE;
}

//==============================================================================
void FreeState::operator() (LilvState* state) const { lilv_state_free (state); }


State stateFromTurtle (const std::string& turtle)
{
    // Text that fails this check never reaches lilv and gives the same null State as text lilv
    // cannot read.
    if (! lv2host::namesAPreset (turtle))
        return nullptr;

    auto& host = Lv2Host::get();
    return State (lilv_state_new_from_string (host.world(), host.urids().mapData(), turtle.c_str()));
}

std::string turtleOf (const LilvState& state)
{
    auto& host = Lv2Host::get();
    auto* text = lilv_state_to_string (host.world(), host.urids().mapData(), host.urids().unmapData(), &state, "urn:coriel:session-state", nullptr);
    // Copied before lilv's text is freed; a null result becomes an empty string.
    const std::string turtle = text != nullptr ? text : "";
    lilv_free (text);
    return turtle;
}

unsigned numProperties (const LilvState& state) { return lilv_state_get_num_properties (&state); }

std::string turtleString (const std::string& text)
{
    std::string quoted = "\"";

    for (const auto c : text)
    {
        // Unsigned, so that bytes of UTF-8 text from 0x80 up pass through unchanged. As a signed
        // char they would be negative and count as below 0x20.
        const auto byte = (unsigned char) c;

        if (c == '"' || c == '\\')
            quoted += std::string ("\\") + c;
        else if (byte < 0x20 || byte == 0x7f)
        {
            char escape[8];
            std::snprintf (escape, sizeof escape, "\\u%04X", byte);
            quoted += escape;
        }
        else
            quoted += c;
    }

    return quoted + "\"";
}

// The properties go in verbatim, so they must already be Turtle predicates and objects using these
// prefixes or full URIs, with text quoted by turtleString(). The subject is the one turtleOf()
// writes.
std::string stateTurtle (const std::string& properties)
{
    return "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
           "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
           "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n\n"
           "<urn:coriel:session-state>\n"
           "\ta pset:Preset ;\n"
           "\tlv2:appliesTo <" CORIEL_LV2_URI "> ;\n"
           "\tstate:state [\n\t\t"
        + properties + "\n\t] .\n";
}

} // namespace coriel::test
