#pragma once

// A small LV2 host of the tests' own, on lilv as Linux hosts use it: a world
// that holds the built bundle and nothing else, instances of the plug-in made,
// run and saved through it, and states read from Turtle and restored as lilv
// restores them, with the status the plug-in answers (which lilv itself only
// prints).
//
// lilv's and serd's headers stay inside LilvHost.cpp, compiled against the
// system's lilv: the framework carries copies of its own, which the plug-in's
// code (and so a test linking it) is compiled with, and the two versions must
// not meet. Here lilv's types are only named.
//
// It stays apart from coriel-render's LV2 hosting (Lv2Instance.cpp, in the
// hosting library), which is a host that keeps the rules, made of the
// framework's hosting build: the suites here build the plug-in's own code,
// with the framework's other build, into the test program, where the two
// must not meet;
// they drive the module as hosts that break the rules do (no URID map or no
// options, the largest block in each atom type hosts use, controls left
// unconnected, a property handed to its restore directly); and they watch
// its run() alone, where a wrapping host's own work per block would be
// counted against the plug-in. Each host is held to a reference of its own:
// this one to the processor built in, coriel-render's to the VST3.

#include "Lv2Lilv.h"

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct LilvWorldImpl LilvWorld;
typedef struct LilvPluginImpl LilvPlugin;
typedef struct LilvInstanceImpl LilvInstance;
typedef struct LilvStateImpl LilvState;

namespace coriel::test
{

using lv2host::UridMap;

/** The built bundle in a lilv world of its own. Loading every installed
    bundle instead would let a copy installed under the same URI win. */
class Lv2Host
{
public:
    /** The one world of the process, made on first use. */
    static Lv2Host& get();

    ~Lv2Host();

    LilvWorld* world() const noexcept { return lilvWorld; }
    const LilvPlugin* plugin() const noexcept { return lilvPlugin; }
    UridMap& urids() noexcept { return uridMap; }
    LV2_URID urid (const char* uri) { return uridMap.map (uri); }

    /** The port a host finds by this symbol; UINT32_MAX for none. */
    uint32_t portIndex (const char* symbol) const;

private:
    Lv2Host();

    LilvWorld* lilvWorld = nullptr;
    const LilvPlugin* lilvPlugin = nullptr;
    UridMap uridMap;
};

/** A state as lilv holds it. */
struct FreeState
{
    void operator() (LilvState* state) const;
};
using State = std::unique_ptr<LilvState, FreeState>;

/** The state in a session's or preset's Turtle, as lilv reads it; none
    where the text names no preset (see LilvHost.cpp). */
State stateFromTurtle (const std::string& turtle);

/** The state as lilv writes it into a session: Turtle. */
std::string turtleOf (const LilvState& state);

unsigned numProperties (const LilvState& state);

/** A state as a host keeps it in a session or preset file: Turtle with the
    given lines inside the state's property list (`<key> "value"`), and the
    plug-in it applies to. */
std::string stateTurtle (const std::string& properties);

/** Text as a Turtle string literal: quoted, with what Turtle cannot hold
    as it stands escaped. */
std::string turtleString (const std::string& text);

/** How a host gives the largest block it sends, if it gives one: hosts
    differ in the atom type and even in the size of an atom:Int. */
enum class MaxBlockForm
{
    noOptions, // no options feature at all
    int32,
    int64AsInt, // an atom:Int of eight bytes
    long64,
    float32,
    double64,
};

/** One property as the plug-in stores it. */
struct StoredProperty
{
    LV2_URID key = 0, type = 0;
    uint32_t flags = 0;
    std::string bytes;

    bool operator== (const StoredProperty& other) const
    {
        return key == other.key && type == other.type && flags == other.flags && bytes == other.bytes;
    }
};

/** An instance of the plug-in, made through lilv, its ports connected to
    values of its own: every control starts at the default the bundle gives. */
class Lv2Instance
{
public:
    /** Without the URID map a host offers no options either: they are named by URIDs. */
    enum class UridMapFeature
    {
        offered,
        missing
    };

    Lv2Instance (double sampleRate, MaxBlockForm form, int maxBlockLength, UridMapFeature map = UridMapFeature::offered);
    ~Lv2Instance();

    Lv2Instance (const Lv2Instance&) = delete;
    Lv2Instance& operator= (const Lv2Instance&) = delete;

    /** False where the plug-in refused to start. */
    bool started() const noexcept { return instance != nullptr; }

    /** The plug-in's own handle, which its editor reaches through instance access. */
    LV2_Handle handle() const;

    /** A control port's value, by symbol; the host writes an input's before a run. */
    float& control (const char* symbol);
    float latency() const;

    /** Every control back at its default. */
    void resetControls();

    /** Every control port connected to nothing (NULL), as a host that leaves them unconnected. */
    void disconnectControls();

    void activate();
    void deactivate();

    /** One run over `count` samples: the inputs may be the outputs. */
    void run (const float* inLeft, const float* inRight, float* outLeft, float* outRight, uint32_t count);

    /** What the plug-in stores when a host saves it; nothing where it fails. */
    std::optional<std::vector<StoredProperty>> saved();

    /** The plug-in's state through lilv, port values included. */
    State lilvState();

    /** `state` restored as lilv_state_restore restores it, port values
        included: the status the plug-in's restore answered, or nothing if
        lilv did not call it. */
    std::optional<LV2_State_Status> restore (const LilvState& state);

    /** One property handed to the plug-in's restore directly, as a host that
        keeps the bytes itself hands it: its status. */
    LV2_State_Status restore (LV2_URID key, LV2_URID type, const void* value, size_t size);

private:
    static const void* portValue (const char* symbol, void* self, uint32_t* size, uint32_t* type);
    static void setPortValue (const char* symbol, void* self, const void* value, uint32_t size, uint32_t type);
    const LV2_State_Interface* stateInterface() const;

    Lv2Host& host;
    alignas (8) unsigned char maxBlockValue[8] {};
    std::vector<LV2_Feature> featureData;
    std::vector<const LV2_Feature*> features;
    struct Options;
    std::unique_ptr<Options> options;
    std::vector<float> ports; // by port index; the audio ports' entries are unused
    std::vector<float> defaults;
    LilvInstance* instance = nullptr;
    bool active = false;
};

} // namespace coriel::test
