// Fuzzes the parameters' text-to-value conversions with what a user can type
// into the editor's text boxes or a host's parameter field. The first input
// byte picks the parameter; the rest is the text, one character per byte.
// Properties: no crash, no hang, no sanitizer report; every text gives a
// normalised value in [0, 1] and a plain value inside the parameter's range,
// and the text shown for that value reads back inside the range too.

#include "FuzzTarget.h"
#include "shell/Processor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{

struct Rig
{
    juce::ScopedJuceInitialiser_GUI framework;
    std::unique_ptr<juce::AudioProcessor> processor { createPluginFilter() };
};

Rig& rig()
{
    static Rig instance;
    return instance;
}

[[noreturn]] void broken (const juce::String& parameter, const juce::String& text, const char* what)
{
    std::fprintf (stderr, "property broken for %s, text \"%s\": %s\n", parameter.toRawUTF8(), text.toRawUTF8(), what);
    std::abort();
}

void check (juce::RangedAudioParameter& parameter, const juce::String& text)
{
    const float normalised = parameter.getValueForText (text);

    if (! (normalised >= 0.0f && normalised <= 1.0f))
        broken (parameter.getParameterID(), text, "normalised value outside [0, 1]");

    const auto range = parameter.getNormalisableRange();
    const float plain = parameter.convertFrom0to1 (normalised);

    if (! (plain >= range.start && plain <= range.end))
        broken (parameter.getParameterID(), text, "plain value outside the range");
}

} // namespace

CORIEL_FUZZ_TARGET_RIG (rig)

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    const auto& parameters = rig().processor->getParameters();
    auto& parameter = dynamic_cast<juce::RangedAudioParameter&> (*parameters[data[0] % parameters.size()]);

    std::vector<juce::juce_wchar> characters (data + 1, data + size);
    characters.push_back (0);
    const juce::String text (juce::CharPointer_UTF32 (characters.data()));

    check (parameter, text);

    // The text the parameter shows for that value must read back as well.
    check (parameter, parameter.getText (parameter.getValueForText (text), 64));
    return 0;
}
