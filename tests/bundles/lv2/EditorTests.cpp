// The editor as an LV2 UI, opened in a window of this host's own on the test
// display, reaching the instance through instance access: the host's control
// ports and the panel stay in step both ways. A value the host tells the UI
// of sets the parameter the knob shows; a knob the user turns writes its
// port, with the value the plug-in then holds.
//
// The user's own input comes as real X events (the server's test extension,
// delivered as a keyboard's and a mouse's are: toolkits ignore the synthetic
// ones of XSendEvent): a key the panel does not use reaches the host's window
// after a click in the panel, a value typed into a knob's box (after one
// click or two) sets it, and the host learns when a control is held.

#include "LilvHost.h"
#include "PanelPicture.h"
#include "XWindowGrab.h"

#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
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

/** What the UI tells the host in order: a port written, or a control grabbed or let go (ui:touch). */
struct UiMessage
{
    enum Kind
    {
        write,
        grab,
        release
    } kind;
    uint32_t port;
};

/** A point of the panel, in its own pixels at scale 1. */
struct PanelPoint
{
    int x, y;
};

// Where a user finds the gain knob, its value box, the MONO switch and bare panel.
constexpr PanelPoint gainKnob { 106, 194 }, gainValueBox { 106, 262 }, monoSwitch { 650, 300 }, background { 300, 50 };

/** A window of the host's own, with the plug-in's editor in it. */
class HostedEditor
{
public:
    /** With a scale, the host states it in the UI's options (ui:scaleFactor). */
    explicit HostedEditor (Lv2Instance& pluginIn, std::optional<float> scale = std::nullopt)
        : plugin (pluginIn), scaleFactor (scale.value_or (1.0f))
    {
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;

        parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 740, 330, 0, 0, 0);
        // The host's own window hears the keys it is given, as a host's does.
        XSelectInput (display, parent, KeyPressMask | KeyReleaseMask);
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
        const LV2_Feature touchFeature { LV2_UI__touch, &touch };
        const LV2_Feature resizeFeature { LV2_UI__resize, &resize };
        const auto options = scaleOption (scaleFactor);
        const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options.data()) };
        std::vector<const LV2_Feature*> features { &instanceAccess, &parentFeature, &map, &touchFeature, &resizeFeature };
        if (scale)
            features.push_back (&optionsFeature);
        features.push_back (nullptr);

        ui = descriptor->instantiate (descriptor, CORIEL_LV2_URI, CORIEL_LV2_BUNDLE_PATH "/", &HostedEditor::write, this, &widget, features.data());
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

    //==============================================================================
    // The user's input, as the X server delivers a mouse's and a keyboard's

    /** The host's window has the keyboard focus, as after the user clicked into the host. */
    void focusHost()
    {
        XSetInputFocus (display, parent, RevertToParent, CurrentTime);
        XSync (display, False);
        idle (50);
    }

    void click (PanelPoint at, int clicks = 1)
    {
        moveTo (at);

        for (int i = 0; i < clicks; ++i)
        {
            button (true);
            button (false);
        }

        idle (300); // beyond a double click's time: the next click is a click of its own
    }

    void dragByMouse (PanelPoint from, int toY)
    {
        moveTo (from);
        button (true);

        for (int step = 1; step <= 10; ++step)
        {
            XTestFakeMotionEvent (display, -1, rootX (from.x), rootY (from.y + (toY - from.y) * step / 10), CurrentTime);
            XFlush (display);
            idle (30);
        }

        button (false);
        idle (200);
    }

    void press (KeySym key, KeySym modifier = NoSymbol)
    {
        if (modifier != NoSymbol)
            fakeKey (modifier, true);

        fakeKey (key, true);
        fakeKey (key, false);

        if (modifier != NoSymbol)
            fakeKey (modifier, false);

        idle (100);
    }

    void type (const std::string& digits)
    {
        for (const auto c : digits)
            press (XStringToKeysym (std::string (1, c).c_str()));
    }

    /** The keys pressed in the host's own window since the last call. */
    std::vector<KeySym> keysAtHost()
    {
        idle (100);
        std::vector<KeySym> keys;

        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);

            if (event.type == KeyPress && event.xkey.window == parent)
                keys.push_back (XLookupKeysym (&event.xkey, 0));
        }

        return keys;
    }

    /** Whether the X keyboard focus is in the editor's window: its keys go to it. */
    bool editorHasKeyboardFocus()
    {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus (display, &focus, &revert);

        for (auto window = focus; window != 0 && window != PointerRoot;)
        {
            if (window == reinterpret_cast<Window> (widget))
                return true;

            Window root = 0, up = 0, *children = nullptr;
            unsigned count = 0;
            if (XQueryTree (display, window, &root, &up, &children, &count) == 0)
                return false;
            if (children != nullptr)
                XFree (children);
            window = up == root ? 0 : up;
        }

        return false;
    }

    /** The host sets a new scale through the UI's options interface. */
    bool setScale (float scale)
    {
        const auto* interface = static_cast<const LV2_Options_Interface*> (descriptor->extension_data (LV2_OPTIONS__interface));
        if (interface == nullptr)
            return false;

        scaleFactor = scale;
        const auto options = scaleOption (scaleFactor);
        interface->set (ui, options.data());
        idle (200);
        return true;
    }

    /** The size of the editor's window as the X server has it. */
    std::pair<int, int> windowSize() const
    {
        XWindowAttributes attributes {};
        XGetWindowAttributes (display, reinterpret_cast<Window> (widget), &attributes);
        return { attributes.width, attributes.height };
    }

    /** The editor's window's pixels, as far as the screen shows them. */
    Picture grab() const
    {
        const auto [width, height] = windowSize();
        const auto shown = std::min (width, DisplayWidth (display, DefaultScreen (display)));
        return { shown, height, render::grabXWindow (reinterpret_cast<unsigned long> (widget), shown, height) };
    }

    std::vector<PortWrite> writes;
    std::vector<UiMessage> messages;
    std::vector<std::pair<int, int>> sizesTold; // through ui:resize

private:
    static void write (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
    {
        if (format == 0 && size == sizeof (float))
        {
            auto& host = *static_cast<HostedEditor*> (controller);
            host.writes.push_back ({ port, *static_cast<const float*> (buffer) });
            host.messages.push_back ({ UiMessage::write, port });
        }
    }

    /** ui:scaleFactor at `scale`, as the options array a host passes. */
    static std::array<LV2_Options_Option, 2> scaleOption (const float& scale)
    {
        auto& urids = Lv2Host::get().urids();
        return { { { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_UI__scaleFactor), sizeof (float), urids.map (LV2_ATOM__Float), &scale },
                   { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } } };
    }

    /** As a host does, its window takes the size the UI asks for. */
    static int resized (LV2UI_Feature_Handle handle, int width, int height)
    {
        auto& host = *static_cast<HostedEditor*> (handle);
        host.sizesTold.emplace_back (width, height);
        XResizeWindow (host.display, host.parent, (unsigned) width, (unsigned) height);
        XSync (host.display, False);
        return 0;
    }

    static void touched (LV2UI_Feature_Handle handle, uint32_t port, bool grabbed)
    {
        static_cast<HostedEditor*> (handle)->messages.push_back ({ grabbed ? UiMessage::grab : UiMessage::release, port });
    }

    int rootX (int x) const { return windowOrigin().first + x; }
    int rootY (int y) const { return windowOrigin().second + y; }

    std::pair<int, int> windowOrigin() const
    {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates (display, reinterpret_cast<Window> (widget), DefaultRootWindow (display), 0, 0, &x, &y, &child);
        return { x, y };
    }

    void moveTo (PanelPoint at)
    {
        XTestFakeMotionEvent (display, -1, rootX (at.x), rootY (at.y), CurrentTime);
        XFlush (display);
        idle (50);
    }

    void button (bool down)
    {
        XTestFakeButtonEvent (display, 1, down ? True : False, CurrentTime);
        XFlush (display);
        idle (40);
    }

    void fakeKey (KeySym key, bool down)
    {
        XTestFakeKeyEvent (display, XKeysymToKeycode (display, key), down ? True : False, CurrentTime);
        XFlush (display);
        idle (20);
    }

    LV2UI_Touch touch { this, &HostedEditor::touched };
    LV2UI_Resize resize { this, &HostedEditor::resized };
    float scaleFactor;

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


//==============================================================================
// The user's own clicks and keys

/** The editor of a running instance, open in the host's window, which has the keyboard focus. */
struct OpenEditor
{
    OpenEditor() : plugin (runningWithGain (3.582502841949463f)), editor (*plugin) {}

    bool open()
    {
        if (! plugin->started() || ! editor.open())
            return false;

        editor.idle();
        editor.focusHost();
        editor.keysAtHost();
        return true;
    }

    std::unique_ptr<Lv2Instance> plugin;
    HostedEditor editor;
};

std::string keyNames (const std::vector<KeySym>& keys)
{
    std::string names;
    for (const auto key : keys)
        names += std::string (names.empty() ? "" : " ") + XKeysymToString (key);
    return "[" + names + "]";
}

TEST (LilvHostEditor, AKeyThePanelDoesNotUseReachesTheHostAfterAClickInThePanel)
{
    struct Case
    {
        const char* click;
        std::function<void (HostedEditor&)> act;
    };

    const Case cases[] {
        { "on a knob", [] (HostedEditor& e) { e.click (gainKnob); } },
        { "on a switch", [] (HostedEditor& e) { e.click (monoSwitch); } },
        { "on bare panel", [] (HostedEditor& e) { e.click (background); } },
        { "into a value box, left with Return", [] (HostedEditor& e) { e.click (gainValueBox); e.type ("6"); e.press (XK_Return); } },
    };

    OpenEditor open;
    ASSERT_TRUE (open.open()) << "the editor did not open in the host's window (is there a display?)";
    auto& editor = open.editor;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.click);

        editor.focusHost();
        editor.keysAtHost();
        c.act (editor);
        EXPECT_EQ (keyNames (editor.keysAtHost()), "[]") << "a key the panel used reached the host";

        editor.press (XK_space);
        EXPECT_EQ (keyNames (editor.keysAtHost()), "[space]");
        editor.press (XK_q, XK_Control_L);
        EXPECT_EQ (keyNames (editor.keysAtHost()), "[Control_L q]");
    }

    // The panel holds the keyboard after a click, and keeps the keys it uses:
    // Tab moves into its controls, and the arrows turn the knob Tab chose.
    editor.focusHost();
    editor.click (background);
    EXPECT_TRUE (editor.editorHasKeyboardFocus());
    editor.writes.clear();
    editor.press (XK_Tab);
    editor.press (XK_Up);
    EXPECT_EQ (keyNames (editor.keysAtHost()), "[]");
    EXPECT_FALSE (editor.writes.empty()) << "the arrow did not turn the knob Tab moved to";
}

TEST (LilvHostEditor, AValueTypedIntoAKnobsBoxAfterOneClickOrTwoReplacesIt)
{
    const auto gainPort = Lv2Host::get().portIndex ("gain");

    for (const int clicks : { 1, 2 })
    {
        SCOPED_TRACE (clicks == 1 ? "one click" : "a double click");
        OpenEditor open;
        ASSERT_TRUE (open.open());
        auto& editor = open.editor;

        editor.click (gainValueBox, clicks);
        editor.type ("6");
        editor.press (XK_Return);
        EXPECT_EQ (keyNames (editor.keysAtHost()), "[]") << "the value box left keys it used to the host";

        ASSERT_FALSE (editor.writes.empty()) << "the typed value set nothing";
        EXPECT_EQ (editor.writes.back().port, gainPort);
        EXPECT_FLOAT_EQ (editor.writes.back().value, 6.0f);
    }
}

TEST (LilvHostEditor, TheHostLearnsWhenAControlIsHeldAndLetGo)
{
    struct Case
    {
        const char* gesture;
        const char* symbol;
        std::function<void (HostedEditor&)> act;
    };

    const Case cases[] {
        { "a knob dragged", "gain", [] (HostedEditor& e) { e.dragByMouse (gainKnob, gainKnob.y - 60); } },
        { "a switch clicked", "mono", [] (HostedEditor& e) { e.click (monoSwitch); } },
        { "a value typed", "gain", [] (HostedEditor& e) { e.click (gainValueBox); e.type ("5"); e.press (XK_Return); } },
    };

    OpenEditor open;
    ASSERT_TRUE (open.open());
    auto& editor = open.editor;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.gesture);
        const auto port = Lv2Host::get().portIndex (c.symbol);
        editor.messages.clear();
        c.act (editor);

        // Held before the first write, let go after the last, once each, all on the control's port.
        const auto& m = editor.messages;
        ASSERT_GE (m.size(), 3u);
        EXPECT_EQ (m.front().kind, UiMessage::grab);
        EXPECT_EQ (m.back().kind, UiMessage::release);
        EXPECT_EQ (std::count_if (m.begin(), m.end(), [] (auto& e) { return e.kind == UiMessage::grab; }), 1);
        EXPECT_EQ (std::count_if (m.begin(), m.end(), [] (auto& e) { return e.kind == UiMessage::release; }), 1);
        EXPECT_TRUE (std::all_of (m.begin(), m.end(), [&] (auto& e) { return e.port == port; }));
    }
}


//==============================================================================
// The panel at the host's scale

/** How many pixels of `shown` differ from `expected`, over the part `shown` holds. */
struct Comparison
{
    int compared = 0, differing = 0;
};

Comparison compare (const Picture& shown, const Picture& expected)
{
    Comparison result;

    for (int y = 0; y < std::min (shown.height, expected.height); ++y)
        for (int x = 0; x < std::min (shown.width, expected.width); ++x, ++result.compared)
            if (shown.pixels[(size_t) (y * shown.width + x)] != expected.pixels[(size_t) (y * expected.width + x)])
                ++result.differing;

    return result;
}

TEST (LilvHostEditor, ThePanelIsDrawnAtTheHostsScaleInAWindowOfThatSize)
{
    struct Case
    {
        const char* host;
        std::optional<float> stated;
        double drawnAt;
    };

    // Xvfb's desktop states no scale of its own: 1.
    const Case cases[] {
        { "states none", std::nullopt, 1.0 },
        { "states 1", 1.0f, 1.0 },
        { "states 1.5", 1.5f, 1.5 },
        { "states 2", 2.0f, 2.0 },
    };

    const auto atOne = panelDrawnAt (1.0);
    ASSERT_EQ (atOne.width, 740);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string ("the host ") + c.host);
        auto plugin = runningWithGain (3.582502841949463f);
        HostedEditor editor (*plugin, c.stated);
        ASSERT_TRUE (editor.open());
        editor.idle (500);

        const int width = (int) std::lround (740 * c.drawnAt), height = (int) std::lround (330 * c.drawnAt);
        EXPECT_EQ (editor.windowSize(), std::pair (width, height));
        ASSERT_FALSE (editor.sizesTold.empty());
        EXPECT_EQ (editor.sizesTold.back(), std::pair (width, height));

        // Drawn at the scale, pixel for pixel as the framework draws the panel
        // so, and at 1 exactly as it always was; a picture enlarged would differ.
        const auto shown = editor.grab();
        const auto expected = panelDrawnAt (c.drawnAt);
        const auto drawn = compare (shown, expected);
        EXPECT_GT (drawn.compared, width * height * 3 / 4);
        EXPECT_EQ (drawn.differing, 0) << "of " << drawn.compared << " pixels";

        if (c.drawnAt > 1.0)
        {
            const auto bitmap = compare (shown, enlarged (atOne, width, height));
            EXPECT_GT (bitmap.differing, bitmap.compared / 100) << "the panel is a picture enlarged";
        }
    }

    // A host that changes its scale later, through the options interface
    // (to a window the test display holds whole).
    auto plugin = runningWithGain (3.582502841949463f);
    HostedEditor editor (*plugin);
    ASSERT_TRUE (editor.open());
    editor.idle (300);
    ASSERT_TRUE (editor.setScale (1.5f));
    editor.idle (300);
    EXPECT_EQ (editor.windowSize(), std::pair (1110, 495));
    EXPECT_EQ (editor.sizesTold.back(), std::pair (1110, 495));
    EXPECT_EQ (compare (editor.grab(), panelDrawnAt (1.5)).differing, 0);
}

} // namespace
} // namespace coriel::test
