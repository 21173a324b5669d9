// The editor as an LV2 UI, opened in a window of this host's own on the test
// display, reaching the instance through instance access: the host's control
// ports and the panel stay in step both ways. A value the host tells the UI
// of sets the parameter the knob shows; a knob the user turns writes its
// port, with the value the plug-in then holds.

#include "LilvHost.h"

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <chrono>
#include <thread>
#include <vector>

namespace coriel::test
{
namespace
{

struct PortWrite
{
    uint32_t port;
    float value;
};

/** A window of the host's own, with the plug-in's editor in it. */
class HostedEditor
{
public:
    explicit HostedEditor (Lv2Instance& pluginIn) : plugin (pluginIn)
    {
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;

        parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 740, 330, 0, 0, 0);
        XMapWindow (display, parent);
        XSync (display, False);

        module = dlopen (CORIEL_LV2_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        const auto entry = module != nullptr ? reinterpret_cast<const LV2UI_Descriptor* (*) (uint32_t)> (dlsym (module, "lv2ui_descriptor")) : nullptr;
        descriptor = entry != nullptr ? entry (0) : nullptr;
        if (descriptor == nullptr)
            return;

        const LV2_Feature instanceAccess { LV2_INSTANCE_ACCESS_URI, plugin.handle() };
        const LV2_Feature parentFeature { LV2_UI__parent, reinterpret_cast<void*> (parent) };
        const LV2_Feature map { LV2_URID__map, Lv2Host::get().urids().mapData() };
        const LV2_Feature* features[] { &instanceAccess, &parentFeature, &map, nullptr };

        ui = descriptor->instantiate (descriptor, CORIEL_LV2_URI, CORIEL_LV2_BUNDLE_PATH "/", &HostedEditor::write, this, &widget, features);
        const auto* idleInterface = ui != nullptr ? static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface)) : nullptr;
        idleCall = idleInterface != nullptr ? idleInterface->idle : nullptr;
    }

    ~HostedEditor()
    {
        if (ui != nullptr)
            descriptor->cleanup (ui);
        if (display != nullptr)
        {
            XDestroyWindow (display, parent);
            XCloseDisplay (display);
        }
        if (module != nullptr)
            dlclose (module);
    }

    bool open() const { return ui != nullptr && widget != nullptr && idleCall != nullptr; }

    /** The host's idle callbacks for a while: the editor's events run in them. */
    void idle (int milliseconds = 300)
    {
        for (int elapsed = 0; elapsed < milliseconds; elapsed += 10)
        {
            idleCall (ui);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }

    void tellPort (uint32_t port, float value) { descriptor->port_event (ui, port, sizeof (float), 0, &value); }

    /** A mouse drag as the X server delivers it to the editor's window. */
    void drag (int x, int y, int toY)
    {
        const auto window = reinterpret_cast<Window> (widget);
        XEvent event {};
        event.xbutton = { ButtonPress, 0, True, display, window, DefaultRootWindow (display), None, CurrentTime, x, y, x, y, 0, Button1, True };
        XSendEvent (display, window, True, ButtonPressMask, &event);
        XFlush (display);
        idle (100);

        for (int step = 1; step <= 10; ++step)
        {
            const int atY = y + (toY - y) * step / 10;
            XEvent motion {};
            motion.xmotion = { MotionNotify, 0, True, display, window, DefaultRootWindow (display), None, CurrentTime, x, atY, x, atY, Button1Mask, NotifyNormal, True };
            XSendEvent (display, window, True, PointerMotionMask, &motion);
            XFlush (display);
            idle (30);
        }

        XEvent release {};
        release.xbutton = { ButtonRelease, 0, True, display, window, DefaultRootWindow (display), None, CurrentTime, x, toY, x, toY, Button1Mask, Button1, True };
        XSendEvent (display, window, True, ButtonReleaseMask, &release);
        XFlush (display);
        idle (200);
    }

    std::vector<PortWrite> writes;

private:
    static void write (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
    {
        if (format == 0 && size == sizeof (float))
            static_cast<HostedEditor*> (controller)->writes.push_back ({ port, *static_cast<const float*> (buffer) });
    }

    Lv2Instance& plugin;
    Display* display = nullptr;
    Window parent = 0;
    void* module = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle ui = nullptr;
    LV2UI_Widget widget = nullptr;
    int (*idleCall) (LV2UI_Handle) = nullptr;
};

/** What the instance stores when saved: the plug-in's settings, for comparing two. */
std::vector<StoredProperty> settingsOf (Lv2Instance& instance)
{
    return instance.saved().value_or (std::vector<StoredProperty> {});
}

/** An instance started and run once on silence, with `gain` on its port. */
std::unique_ptr<Lv2Instance> runningWithGain (float gain)
{
    auto instance = std::make_unique<Lv2Instance> (48000.0, MaxBlockForm::int32, 512);
    if (! instance->started())
        return instance;

    instance->control ("gain") = gain;
    instance->activate();
    std::vector<float> silence (64, 0.0f), left (64), right (64);
    instance->run (silence.data(), silence.data(), left.data(), right.data(), 64);
    return instance;
}

TEST (LilvHostEditor, TheKnobsAndTheHostsPortsStayInStepBothWays)
{
    const auto gainPort = Lv2Host::get().portIndex ("gain");
    ASSERT_NE (gainPort, UINT32_MAX);

    auto plugin = runningWithGain (3.582502841949463f); // the default
    ASSERT_TRUE (plugin->started());
    HostedEditor editor (*plugin);
    ASSERT_TRUE (editor.open()) << "the editor did not open in the host's window (is there a display?)";
    editor.idle();

    // Host to panel: the value the host tells of is the one the plug-in takes,
    // as an instance given it on its port holds it.
    editor.tellPort (gainPort, 7.0f);
    editor.idle();
    const auto givenOnItsPort = runningWithGain (7.0f);
    EXPECT_EQ (settingsOf (*plugin), settingsOf (*givenOnItsPort)) << "the value the host told of did not reach the parameter";
    EXPECT_TRUE (editor.writes.empty()) << "the editor wrote back a value the host had told it of";

    // Panel to host: the gain knob (the first) dragged up writes its port;
    // the host puts the value on the port and runs the plug-in, which then
    // holds what an instance given that value holds.
    editor.drag (106, 205, 145);
    for (int wait = 0; wait < 40 && editor.writes.empty(); ++wait)
        editor.idle (50); // a loaded display may deliver the drag late
    ASSERT_FALSE (editor.writes.empty()) << "turning the knob wrote no port";
    const auto written = editor.writes.back();
    EXPECT_EQ (written.port, gainPort);
    EXPECT_GT (written.value, 7.0f);
    plugin->control ("gain") = written.value;
    std::vector<float> silence (64, 0.0f), left (64), right (64);
    plugin->run (silence.data(), silence.data(), left.data(), right.data(), 64);
    const auto givenTheWrittenValue = runningWithGain (written.value);
    EXPECT_EQ (settingsOf (*plugin), settingsOf (*givenTheWrittenValue)) << "the port was written with another value than the knob's";

    // Host to panel through the audio thread: a value the plug-in takes from
    // its port in a run reaches the editor at the host's next idle, which
    // does not write it back to the host.
    const auto writesBefore = editor.writes.size();
    plugin->control ("gain") = 2.0f;
    plugin->run (silence.data(), silence.data(), left.data(), right.data(), 64);
    editor.idle (200);
    EXPECT_EQ (editor.writes.size(), writesBefore) << "the editor wrote back a value the plug-in took from its port";
    EXPECT_EQ (settingsOf (*plugin), settingsOf (*runningWithGain (2.0f)));
}

} // namespace
} // namespace coriel::test
