#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace coriel::render
{

/** The plug-in's editor as a host window shows it, read back from the
    screen. Without a display (or off Linux) there is no picture and
    `whyNot` says why. */
std::optional<juce::Image> pictureOfEditor (juce::AudioPluginInstance& plugin, juce::String& whyNot);

} // namespace coriel::render
