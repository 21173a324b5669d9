#pragma once

#include "Options.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace coriel::render
{

/** A hosted parameter with the string ID a user types for it. */
struct NamedParameter
{
    juce::AudioProcessorParameter* parameter = nullptr;
    juce::String id;
};

/** The plug-in's parameters in host order, the host's bypass left out. */
std::vector<NamedParameter> namedParameters (juce::AudioPluginInstance& plugin);

/** The parameter a user names by its ID, its name or its host number.
    Throws a usage Failure naming every ID if there is none. */
NamedParameter findParameter (juce::AudioPluginInstance& plugin, const juce::String& wanted);

/** True for an on/off parameter. */
bool isSwitch (juce::AudioProcessorParameter& parameter);

/** Sets one parameter from a value in its own units (what the plug-in shows
    for it). Throws a usage Failure for an unknown ID or a value outside the
    parameter's range, naming the valid range. */
void applySetting (juce::AudioPluginInstance& plugin, const Setting& setting);

/** The parameter's current value as the plug-in shows it, with its unit. */
juce::String valueText (juce::AudioProcessorParameter& parameter);

} // namespace coriel::render
