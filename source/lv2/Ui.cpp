// The plug-in's editor as an LV2 UI: the panel the VST3 shows, embedded in
// the host's window (ui:X11UI in ui:parent), reaching the instance through
// instance-access. The host's UI thread becomes the framework's message
// thread while an editor is open, and the host's idle callback runs the
// framework's message loop.
//
// The knobs and the host's control ports stay in step both ways: a port the
// host changes (automation, its own controls) sets the parameter, and the
// editor moves with it; a parameter the editor changes is written to its
// port, so the host's controls and automation follow the panel. Around
// each change the panel makes (a knob's drag, a switch's click, a value
// typed into a box) it tells the host that the control is held and let go
// (ui:touch), at the moments the VST3 layer begins and ends an edit: a host
// writes Touch and Latch automation by them.
//
// The panel is drawn at the host's scale (ui:scaleFactor in the UI's options,
// and again whenever the host sets it through the options interface), or,
// where a host states none, at the desktop's: drawn, not a picture enlarged,
// as the framework draws a component under a scaling transform (the VST3
// layer scales the editor so for a host's content scale).

#include "lv2/DesktopScale.h"
#include "lv2/Entry.h"
#include "lv2/Features.h"
#include "lv2/Identity.h"
#include "lv2/Plugin.h"

#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>

#include <cstring>
#include <stdexcept>

namespace coriel::lv2
{
namespace
{

    /** The scale the panel is drawn at, and whose it is. */
    struct PanelScale
    {
        double factor = 1.0;

        // The host's own scale: it measures the window in the screen's
        // pixels. The desktop's, for a host that states none: such a host
        // (GTK's embedding under GDK_SCALE) measures in the desktop's
        // unscaled pixels, so the window's size is told it in those.
        bool statedByHost = false;

        double hostPixelsPerScreenPixel() const { return statedByHost ? 1.0 : 1.0 / factor; }
    };

    PanelScale scaleFor (std::optional<double> statedByHost)
    {
        if (statedByHost)
            return { *statedByHost, true };

        return { desktopScale(), false };
    }

    class Ui final : private juce::Component,
                     private juce::AudioProcessorListener
    {
    public:
        Ui (Plugin& pluginIn, LV2UI_Write_Function writeIn, LV2UI_Controller controllerIn, void* parent, const LV2UI_Resize* resizeIn,
            const LV2UI_Touch* touchIn, const LV2_URID_Map* mapIn, PanelScale scaleIn)
            : plugin (pluginIn),
              write (writeIn),
              controller (controllerIn),
              resize (resizeIn),
              touch (touchIn != nullptr && touchIn->touch != nullptr ? touchIn : nullptr),
              map (mapIn),
              editor (plugin.processor().createEditorIfNeeded())
        {
            if (editor == nullptr)
                throw std::runtime_error ("the plug-in made no editor");

            setOpaque (true);
            addAndMakeVisible (*editor);
            drawAt (scaleIn);
            // The window opens at the size the host is told, which it may
            // read back as its child's natural size, and takes the panel's
            // at the host's first idle call, in its place by then.
            setSize (sizeInHostPixels().x, sizeInHostPixels().y);
            addToDesktop (0, parent); // a window that takes keys: the panel's controls answer Tab, the arrows and space
            setVisible (true);
            tellHostTheSize();

            plugin.processor().addListener (this);
        }

        ~Ui() override
        {
            plugin.processor().removeListener (this);

            if (editor != nullptr)
                plugin.processor().editorBeingDeleted (editor.get());
        }

        void* window() const { return getWindowHandle(); }

        /** The host's options, changed: a new scale draws the panel anew at it. */
        void setOptions (const LV2_Options_Option* options)
        {
            if (map == nullptr)
                return;

            if (const auto factor = scaleFactor (options, *map); factor && ! juce::exactlyEqual (*factor, scale.factor))
            {
                drawAt ({ *factor, true });
                tellHostTheSize();
            }
        }

        /** The host tells of a control port's new value. */
        void portEvent (uint32_t port, uint32_t size, uint32_t format, const void* data)
        {
            if (format != 0 || size != sizeof (float) || data == nullptr || port < firstControl || port >= controlPort (numParameters))
                return;

            const juce::ScopedValueSetter<bool> fromHost (takingHostValue, true);
            plugin.setParameter (port - firstControl, *static_cast<const float*> (data));
        }

        /** The host's UI thread, which is the framework's message thread: the
            editor follows the values the audio thread took from the ports. */
        void idle()
        {
            if (! sizedToPanel)
            {
                sizedToPanel = true;
                setSize (scaledSize().x, scaledSize().y);
            }

            plugin.relayPortValues();
            loop.dispatch();
        }

    private:
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

        void drawAt (PanelScale newScale)
        {
            // At 1 the editor is left untransformed, exactly as it always was.
            if (! juce::exactlyEqual (newScale.factor, scale.factor))
                editor->setScaleFactor ((float) newScale.factor);

            scale = newScale;

            if (sizedToPanel)
                setSize (scaledSize().x, scaledSize().y);
        }

        juce::Point<int> scaledSize() const { return editor->getBoundsInParent().getBottomRight(); }

        juce::Point<int> sizeInHostPixels() const { return (scaledSize().toDouble() * scale.hostPixelsPerScreenPixel()).roundToInt(); }

        void tellHostTheSize()
        {
            if (resize != nullptr && resize->ui_resize != nullptr)
                resize->ui_resize (resize->handle, sizeInHostPixels().x, sizeInHostPixels().y);
        }

        void resized() override
        {
            // The window keeps the panel's size: a host that measures in
            // unscaled pixels (GTK's embedding under GDK_SCALE) resizes its
            // child window to the size it was told, in the screen's pixels.
            if (sizedToPanel && juce::Point<int> (getWidth(), getHeight()) != scaledSize())
                setSize (scaledSize().x, scaledSize().y);
        }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float normalised) override
        {
            // Only the editor's own changes go to the host, on this thread;
            // a change the audio thread takes from a port is the host's already.
            if (takingHostValue || plugin.isRelayingPortValues() || ! juce::MessageManager::existsAndIsCurrentThread() || index < 0
                || index >= (int) numParameters)
                return;

            const auto plain = plugin.parameter ((size_t) index).convertFrom0to1 (normalised);
            write (controller, controlPort ((size_t) index), sizeof (float), 0, &plain);
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { tellTouch (index, true); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { tellTouch (index, false); }

        void tellTouch (int index, bool grabbed)
        {
            if (touch != nullptr && juce::MessageManager::existsAndIsCurrentThread() && index >= 0 && index < (int) numParameters)
                touch->touch (touch->handle, controlPort ((size_t) index), grabbed);
        }

        HostDrivenLoop loop;
        Plugin& plugin;
        LV2UI_Write_Function write;
        LV2UI_Controller controller;
        const LV2UI_Resize* resize;
        const LV2UI_Touch* touch;
        const LV2_URID_Map* map;
        PanelScale scale;
        bool sizedToPanel = false;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        bool takingHostValue = false;
    };

    Ui& uiOf (LV2UI_Handle handle) { return *static_cast<Ui*> (handle); }

    LV2UI_Handle instantiateUi (const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write,
                                LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
    {
        return guarded ("the editor could not be opened", (LV2UI_Handle) nullptr, [&]() -> LV2UI_Handle {
            auto* plugin = static_cast<Plugin*> (const_cast<void*> (featureData (features, LV2_INSTANCE_ACCESS_URI)));
            auto* parent = const_cast<void*> (featureData (features, LV2_UI__parent));

            if (plugin == nullptr || parent == nullptr || write == nullptr || widget == nullptr)
            {
                reportFailure ("this host cannot show the editor: it provides no " LV2_INSTANCE_ACCESS_URI " or no " LV2_UI__parent);
                return nullptr;
            }

            const HostDrivenLoop loop;
            const auto* map = uridMap (features);
            const auto stated = map != nullptr ? scaleFactor (features, *map) : std::nullopt;
            auto ui = std::make_unique<Ui> (*plugin, write, controller, parent,
                                            static_cast<const LV2UI_Resize*> (featureData (features, LV2_UI__resize)),
                                            static_cast<const LV2UI_Touch*> (featureData (features, LV2_UI__touch)), map,
                                            scaleFor (stated));
            *widget = ui->window();
            return ui.release();
        });
    }

    void cleanupUi (LV2UI_Handle handle)
    {
        guarded ("closing the editor failed", 0, [&] {
            const HostDrivenLoop loop;
            delete &uiOf (handle);
            return 0;
        });
    }

    void portEvent (LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* data)
    {
        guarded ("the editor could not follow a control", 0, [&] { uiOf (handle).portEvent (port, size, format, data); return 0; });
    }

    int idle (LV2UI_Handle handle)
    {
        return guarded ("the editor's events failed", 1, [&] { uiOf (handle).idle(); return 0; });
    }

    uint32_t getOptions (LV2_Handle, LV2_Options_Option*) { return LV2_OPTIONS_ERR_UNKNOWN; }

    uint32_t setOptions (LV2_Handle handle, const LV2_Options_Option* options)
    {
        return guarded ("the editor could not take the host's options", (uint32_t) LV2_OPTIONS_ERR_UNKNOWN, [&] {
            const HostDrivenLoop loop;
            static_cast<Ui*> (handle)->setOptions (options);
            return (uint32_t) LV2_OPTIONS_SUCCESS;
        });
    }

    const void* uiExtensionData (const char* uri)
    {
        static const LV2UI_Idle_Interface idleInterface { idle };
        static const LV2_Options_Interface optionsInterface { getOptions, setOptions };

        if (uri != nullptr && std::strcmp (uri, LV2_UI__idleInterface) == 0)
            return &idleInterface;

        if (uri != nullptr && std::strcmp (uri, LV2_OPTIONS__interface) == 0)
            return &optionsInterface;

        return nullptr;
    }

} // namespace
} // namespace coriel::lv2

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    using namespace coriel::lv2;
    static const LV2UI_Descriptor descriptor { uiUri, instantiateUi, cleanupUi, portEvent, uiExtensionData };
    return index == 0 ? &descriptor : nullptr;
}
