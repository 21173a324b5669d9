// Fuzzes the LV2 plug-in's state restore the way an LV2 host on lilv reaches
// it, with what a damaged session or preset file, or another plug-in's, can
// hold: lilv reads the state's Turtle and restores it into an instance of
// the built bundle made through lilv. The first input byte picks how the
// rest is used:
//   0: the rest is the value of the plug-in's state property (the seed
//      corpus holds valid ones, so mutations reach the byte count, the
//      digits and the chunk they carry);
//   1: the rest is a whole state in Turtle, port values and all, as lilv
//      writes one into a session (one that names no preset is kept from
//      Debian 12's lilv, which crashes on it: see stateFromTurtle);
//   2: the rest is the property's key and the value's datatype, a line
//      each, then the value: another plug-in's key, another atom type;
//   3: the rest is the value's bytes as they stand, handed to the plug-in's
//      restore directly, as a host that keeps the bytes itself hands them:
//      no closing zero, zero bytes inside.
// Properties: no crash, no hang, no sanitizer report; a state the plug-in
// refuses changes nothing it saves; one it takes leaves every parameter
// finite and inside its range, and the audio finite. The parameters are read
// where a host's next session would read them: what the instance saves,
// taken back by the processor the VST3 ships, made in-process.

#include "FuzzTarget.h"
#include "TestSupport.h"
#include "LilvHost.h"
#include "shell/ParameterTable.h"

#include <juce_events/juce_events.h>
#include <lv2/atom/atom.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{

using namespace coriel;
using namespace coriel::test;

constexpr const char* stateKey = CORIEL_LV2_URI ":StateString";
constexpr int blockLength = 64;

using coriel::fuzz::broken;

struct Rig
{
    juce::ScopedJuceInitialiser_GUI framework;
    std::unique_ptr<Processor> reader = makeProcessor();
    Lv2Instance plugin { 48000.0, MaxBlockForm::int32, blockLength };
    std::string baselines[2];
    LV2_URID key = Lv2Host::get().urid (stateKey), string = Lv2Host::get().urid (LV2_ATOM__String);
    float in[2][blockLength] {}, out[2][blockLength] {};

    Rig()
    {
        if (reader == nullptr || ! plugin.started())
            broken ("the plug-in did not start");

        plugin.activate();

        // Two starting points away from the defaults, one per circuit.
        for (int i = 0; i < 2; ++i)
        {
            std::array<float, numParameters> values {};

            for (size_t p = 0; p < numParameters; ++p)
                values[p] = parameterTable[p].minimum + (i == 0 ? 0.3f : 0.8f) * (parameterTable[p].maximum - parameterTable[p].minimum);

            baselines[i] = stateChunk (i == 0, values).toBase64Encoding().toStdString();
        }

        for (int n = 0; n < blockLength; ++n)
            for (int channel = 0; channel < 2; ++channel)
                in[channel][n] = std::sin (0.05f * (float) (n + blockLength * channel));
    }

    LV2_State_Status restoreText (const std::string& text)
    {
        return plugin.restore (key, string, text.c_str(), text.size() + 1);
    }

    /** The state through lilv, as a session file gives it: the status of
        the plug-in's restore, or nothing where lilv made no state of the
        text or did not call it. */
    std::optional<LV2_State_Status> restoreTurtle (const std::string& turtle)
    {
        const auto state = stateFromTurtle (turtle);
        return state != nullptr ? plugin.restore (*state) : std::nullopt;
    }
};

Rig& rig()
{
    static Rig instance;
    return instance;
}

std::optional<LV2_State_Status> restoreFrom (Rig& r, const std::uint8_t* data, size_t size)
{
    if (size == 0)
        return std::nullopt;

    const int mode = data[0] % 4;
    const std::string rest (reinterpret_cast<const char*> (data) + 1, size - 1);

    if (mode == 0)
        return r.restoreTurtle (stateTurtle (std::string ("<") + stateKey + "> " + turtleString (rest)));

    if (mode == 1)
        return r.restoreTurtle (rest.c_str()); // a file's text ends at a zero byte

    if (mode == 2)
    {
        const auto keyEnd = std::min (rest.find ('\n'), rest.size());
        const auto typeEnd = std::min (rest.find ('\n', keyEnd + 1), rest.size());
        const auto key = rest.substr (0, keyEnd);
        const auto type = keyEnd < rest.size() ? rest.substr (keyEnd + 1, typeEnd - keyEnd - 1) : std::string();
        const auto value = typeEnd < rest.size() ? rest.substr (typeEnd + 1) : std::string();
        return r.restoreTurtle (stateTurtle ("<" + key + "> " + turtleString (value) + (type.empty() ? "" : "^^<" + type + ">")));
    }

    return r.plugin.restore (r.key, r.string, rest.data(), rest.size());
}

/** What the instance saves, one property of text: the processor takes it
    back, and finds every parameter in it finite and inside its range. */
void checkSaved (Rig& r)
{
    const auto saved = r.plugin.saved();

    if (! saved || saved->size() != 1 || saved->front().key != r.key || saved->front().type != r.string)
        broken ("the instance saves something other than its one property of text");

    juce::MemoryBlock chunk;

    if (! chunk.fromBase64Encoding (saved->front().bytes.c_str()) || ! r.reader->applyState (chunk.getData(), (int) chunk.getSize()))
        broken ("the processor refuses what the instance saves");

    for (const auto& control : parameterTable)
    {
        const float value = r.reader->parameterTree.getRawParameterValue (control.id)->load();

        if (! (std::isfinite (value) && value >= control.minimum && value <= control.maximum))
        {
            std::fprintf (stderr, "%s = %g\n", control.id, (double) value);
            broken ("a restored parameter is outside its range");
        }
    }
}

} // namespace

CORIEL_FUZZ_TARGET_RIG (rig)

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    auto& r = rig();
    auto& plugin = r.plugin;

    // Each input starts from one of the baselines, its ports at their defaults.
    plugin.resetControls();

    if (r.restoreText (r.baselines[size > 1 ? (data[1] & 1) : 0]) != LV2_STATE_SUCCESS)
        broken ("a baseline state was refused");

    const auto before = plugin.saved();

    if (! before)
        broken ("the instance did not save");

    const auto status = restoreFrom (r, data, size);
    const auto after = plugin.saved();

    if (! after)
        broken ("the instance did not save after a restore");

    if (status != LV2_STATE_SUCCESS && *after != *before)
        broken ("a refused state changed the instance");

    if (status == LV2_STATE_SUCCESS)
        checkSaved (r);

    // What the audio thread makes of it, with whatever port values the state
    // held (lilv hands them over, taken or refused), and the parameters then.
    plugin.run (r.in[0], r.in[1], r.out[0], r.out[1], blockLength);

    for (const auto& channel : r.out)
        for (const auto sample : channel)
            if (! std::isfinite (sample))
                broken ("audio after a restore is not finite");

    checkSaved (r);

    return 0;
}
