#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

// LV2 plug-ins hosted through lilv, each from the very bundle it is asked
// for. Hosts on lilv load every bundle on the LV2 path and keep the first copy
// of a plug-in they meet, so a bundle just built would lose to a release of
// the same plug-in installed in ~/.lv2 or /usr/lib/lv2; here each bundle
// gets a lilv world of its own, holding that bundle and nothing else.
//
// The instance is a juce::AudioPluginInstance as the framework's own hosting
// makes them (whose LV2 hosting has no way to read one bundle alone): its
// parameters are the plug-in's control inputs, with their plain values shown
// as plain numbers; its bypass parameter drives the lv2:enabled port; its
// latency is what the latency port last reported; its state is the LV2 state
// lilv writes, in Turtle, port values included.
namespace coriel::hosting
{

/** The name hosts list the format under. */
inline constexpr auto lv2FormatName = "LV2";

/** The one effect in an LV2 bundle; nothing, with why in `whyNot`, if the
    bundle holds none that can be hosted. */
std::optional<juce::PluginDescription> describeLv2Effect (const juce::File& bundle, juce::String& whyNot);

/** A new instance of the effect in an LV2 bundle, made through lilv from that
    bundle; nothing, with why in `error`, if it cannot be made. */
std::unique_ptr<juce::AudioPluginInstance> loadLv2Effect (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error);

} // namespace coriel::hosting
