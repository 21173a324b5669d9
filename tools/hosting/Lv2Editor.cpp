/*
 * Loads an LV2 UI from its shared library, embeds its X11 window in a JUCE editor and keeps its
 * controls in step with the plug-in's. The constructor opens the UI once, then a 60 Hz timer polls
 * the control values and runs the UI's idle call. Changes made in the UI come back through the
 * write callback. Both directions record values in one list, so that only differences are sent on.
 */
#include "Lv2Editor.h"

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <dlfcn.h>

#include <cstring>
#include <optional>

namespace coriel::hosting
{
namespace
{

/** The UI's descriptor in its module, found by its URI. */
const LV2UI_Descriptor* findDescriptor (void* library, const juce::String& uri)
{
    const auto find = library != nullptr ? reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor")) : nullptr;

    // A module lists its descriptors by index and ends the list with null, so a null candidate
    // means that the URI was not found. Without a library or its entry point the loop is skipped.
    for (uint32_t index = 0; find != nullptr; ++index)
    {
        const auto* candidate = find (index);

        if (candidate == nullptr || uri == candidate->URI)
            return candidate;
    }

    return nullptr;
}

class Lv2Editor final : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    Lv2Editor (juce::AudioProcessor& effect, Lv2UiSource sourceIn)
        : AudioProcessorEditor (effect), source (std::move (sourceIn)), view (true, true)
    {
        setOpaque (true);
        addAndMakeVisible (view);
        // A starting size, which stays if the UI never asks for another.
        setSize (400, 300);
        open();
        startTimerHz (60);
    }

    ~Lv2Editor() override
    {
        // The order matters: no tick may reach a UI that is gone, and cleanup is code inside the
        // library, so it must run before dlclose. The view is a member and outlives both, so the
        // UI's parent window still exists during cleanup.
        stopTimer();

        if (descriptor != nullptr && ui != nullptr)
            descriptor->cleanup (ui);

        if (library != nullptr)
            dlclose (library);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    void resized() override { view.setBounds (getLocalBounds()); }

private:
    /** Makes the UI in the view's window; it sizes the editor through ui:resize. */
    void open()
    {
        library = dlopen (source.binary.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        descriptor = findDescriptor (library, source.uri);

        if (descriptor == nullptr)
            return;

        // Kept in a member because the UI may call it long after open has returned.
        resize = { this, [] (LV2UI_Feature_Handle self, int width, int height) {
                      static_cast<Lv2Editor*> (self)->setSize (width, height);
                      return 0;
                  } };
        // The parent window's ID travels as the pointer value itself, not as the address of one.
        const LV2_Feature features[] = { { LV2_URID__map, source.map },
                                         { LV2_URID__unmap, source.unmap },
                                         { LV2_UI__parent, reinterpret_cast<void*> ((juce::pointer_sized_uint) view.getHostWindowID()) },
                                         { LV2_UI__resize, &resize },
                                         { LV2_UI__idleInterface, nullptr },
                                         { LV2_INSTANCE_ACCESS_URI, source.instance } };
        const LV2_Feature* list[] = { &features[0], &features[1], &features[2], &features[3], &features[4], &features[5], nullptr };
        LV2UI_Widget widget = nullptr;
        ui = descriptor->instantiate (descriptor, source.pluginUri.toRawUTF8(), (source.bundle + "/").toRawUTF8(), write, this, &widget, list);

        if (ui == nullptr)
            return;

        if (descriptor->extension_data != nullptr)
            idle = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));

        // Empty entries differ from any float, so the first pass tells the UI every control.
        sent.assign (source.controls.size(), std::nullopt);
        sendChangedValues();
    }

    void timerCallback() override
    {
        if (ui == nullptr)
            return;

        sendChangedValues();

        if (idle != nullptr)
            idle->idle (ui);
    }

    /** Each control's value, where it differs from the one the UI was last told. */
    void sendChangedValues()
    {
        if (descriptor->port_event == nullptr)
            return;

        for (size_t i = 0; i < source.controls.size(); ++i)
        {
            const auto value = source.controls[i].value();

            if (sent[i] != value)
                descriptor->port_event (ui, source.controls[i].port, sizeof (float), 0, &value);

            sent[i] = value;
        }
    }

    /** A value the UI sets on a control port. */
    static void write (LV2UI_Controller self, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
    {
        auto& editor = *static_cast<Lv2Editor*> (self);

        if (protocol != 0 || size != sizeof (float))
            return;

        for (size_t i = 0; i < editor.source.controls.size(); ++i)
            if (editor.source.controls[i].port == port)
            {
                const auto value = *static_cast<const float*> (buffer);
                editor.source.controls[i].set (value);
                // Noted as already known to the UI, so the next tick doesn't echo it back. If the
                // control then reads differently, say 1.0 after the UI set 1.2, the tick sends the
                // 1.0.
                editor.sent[i] = value;
            }
    }

    const Lv2UiSource source;
    juce::XEmbedComponent view;
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle ui = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    LV2UI_Resize resize {};
    std::vector<std::optional<float>> sent; // by control, the value the UI was last told
};

} // namespace

std::unique_ptr<juce::AudioProcessorEditor> makeLv2Editor (juce::AudioProcessor& processor, Lv2UiSource source)
{
    return std::make_unique<Lv2Editor> (processor, std::move (source));
}

} // namespace coriel::hosting
