#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace coriel::hosting
{

/** What an LV2 plug-in's X11 UI is made with: where it is, the instance it
    reaches (instance access) and the controls it shows and sets. */
struct Lv2UiSource
{
    juce::String binary, bundle, uri; // the UI's module, its bundle's folder and its URI
    juce::String pluginUri;
    LV2_URID_Map* map = nullptr;
    LV2_URID_Unmap* unmap = nullptr;
    LV2_Handle instance = nullptr;

    /** A control input: its port, its plain value and how the UI sets it. */
    struct Control
    {
        uint32_t port;
        std::function<float()> value;
        std::function<void (float)> set;
    };
    std::vector<Control> controls;
};

/** The UI in a window of an editor's own, on the message thread: driven by
    its idle interface, told each control's value as it changes, and heard
    as it sets them. An editor whose UI cannot be made stays empty. */
std::unique_ptr<juce::AudioProcessorEditor> makeLv2Editor (juce::AudioProcessor& processor, Lv2UiSource source);

} // namespace coriel::hosting
