#include "Parameters.h"

#include "Failure.h"

#include <cmath>
#include <cstdlib>
#include <optional>

namespace coriel::render
{
namespace
{

/** The VST3 parameter ID that the framework derives from a string ID: its
    31-multiplier hash with the top bit cleared. */
juce::String hashedParameterId (const juce::String& stringId)
{
    return juce::String ((juce::uint32) stringId.hashCode() & 0x7fffffffu);
}

/** The host-side ID: for a VST3, the parameter's number as text; for an
    LV2, the URI of the property that carries it. */
juce::String hostId (juce::AudioProcessorParameter& parameter)
{
    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&parameter))
        return hosted->getParameterID();

    return juce::String (parameter.getParameterIndex());
}

/** The string ID behind a hosted parameter. An LV2 property's URI is the
    plug-in's URI, a colon and the ID. A VST3 host only sees a number, so
    the ID is searched among the words of the parameter's name ("Analog
    Headroom" gives "headroom"). Falls back to the number itself. */
juce::String stringIdOf (juce::AudioProcessorParameter& parameter)
{
    const auto number = hostId (parameter);

    if (number.containsChar (':'))
        return number.fromLastOccurrenceOf (":", false, false);
    const auto name = parameter.getName (256);
    auto candidates = juce::StringArray::fromTokens (name.toLowerCase(), " _-", {});
    candidates.add (name.toLowerCase().removeCharacters (" _-"));

    for (const auto& candidate : candidates)
        if (candidate.isNotEmpty() && hashedParameterId (candidate) == number)
            return candidate;

    return number;
}

bool matches (const NamedParameter& named, const juce::String& wanted)
{
    return named.id.equalsIgnoreCase (wanted)
        || named.parameter->getName (256).equalsIgnoreCase (wanted)
        || hostId (*named.parameter) == wanted;
}

float switchValue (const NamedParameter& named, const juce::String& text)
{
    const auto word = text.trim().toLowerCase();

    if (word == "on" || word == "true" || word == "yes" || word == "1")
        return 1.0f;

    if (word == "off" || word == "false" || word == "no" || word == "0")
        return 0.0f;

    throw usageError (named.id + " is a switch: on or off, not '" + text + "'");
}

/** The number a text starts with, if the rest is empty or the unit. */
std::optional<double> numberIn (const juce::String& text, const juce::String& unit)
{
    const auto trimmed = text.trim().toStdString();
    char* end = nullptr;
    const auto value = std::strtod (trimmed.c_str(), &end);
    const auto rest = juce::String (end).trim();

    if (end == trimmed.c_str() || ! (rest.isEmpty() || rest.equalsIgnoreCase (unit)) || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

juce::String withUnit (const juce::String& number, const juce::String& unit)
{
    return unit.isEmpty() ? number : number + " " + unit;
}

float continuousValue (const NamedParameter& named, const juce::String& text)
{
    auto& parameter = *named.parameter;
    const auto unit = parameter.getLabel();
    const auto lowText = parameter.getText (0.0f, 64), highText = parameter.getText (1.0f, 64);
    const auto range = "from " + lowText + " to " + withUnit (highText, unit);
    const auto value = numberIn (text, unit);

    if (! value)
        throw usageError (named.id + " takes a number " + range + ", not '" + text + "'");

    // The ends of the range as the plug-in shows them; a parameter whose ends
    // are not numbers is left to clamp the value itself.
    const auto low = numberIn (lowText, {}), high = numberIn (highText, {});

    if (low && high && (*value < juce::jmin (*low, *high) || *value > juce::jmax (*low, *high)))
        throw usageError (named.id + " = " + text + " is out of range: " + range);

    return parameter.getValueForText (juce::String (*value, 10, false));
}

} // namespace

std::vector<NamedParameter> namedParameters (juce::AudioPluginInstance& plugin)
{
    std::vector<NamedParameter> all;

    for (auto* parameter : plugin.getParameters())
        if (parameter != plugin.getBypassParameter())
            all.push_back ({ parameter, stringIdOf (*parameter) });

    return all;
}

NamedParameter findParameter (juce::AudioPluginInstance& plugin, const juce::String& wanted)
{
    const auto all = namedParameters (plugin);

    for (const auto& named : all)
        if (matches (named, wanted))
            return named;

    juce::StringArray ids;
    for (const auto& named : all)
        ids.add (named.id);

    throw usageError ("unknown parameter '" + wanted + "'; the plug-in has " + ids.joinIntoString (", "));
}

bool isSwitch (juce::AudioProcessorParameter& parameter)
{
    return parameter.getNumSteps() == 2;
}

void applySetting (juce::AudioPluginInstance& plugin, const Setting& setting)
{
    const auto named = findParameter (plugin, setting.id);
    const auto value = isSwitch (*named.parameter) ? switchValue (named, setting.value)
                                                    : continuousValue (named, setting.value);

    // Before playback the plug-in's controller hands the value straight to
    // the processor, so it is in force from the first sample.
    named.parameter->setValueNotifyingHost (value);
}

juce::String valueText (juce::AudioProcessorParameter& parameter)
{
    return withUnit (parameter.getCurrentValueAsText(), parameter.getLabel());
}

} // namespace coriel::render
