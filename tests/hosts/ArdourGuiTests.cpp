// The plug-in's panel in Ardour's own window, as a musician meets it: Ardour's
// GUI on a virtual X display of the test's own with a window manager
// (openbox), driven by real X events only (xdotool through XTEST, after
// activating the window the event is for; events sent to a window are
// ignored by most toolkits), each format in a session the test writes.
// One Ardour start per format and scale drives every check of the panel:
//   - it opens from the mixer strip (a double click on the plug-in) with the
//     pixels of the VST3's panel in coriel-render, the project's own host;
//   - an automation lane moves it (a step played over), to that host's
//     picture at the new value;
//   - Space after a click on a knob, a switch or the background starts
//     Ardour's transport (seen on Ardour's own clocks);
//   - a value typed into a value box after a single and after a double
//     click, and a knob dragged, reach Ardour's own controls (read back from
//     the session Ardour saves on Ctrl+S);
//   - Touch automation written by dragging a knob while the transport rolls
//     follows the drag (the automation Ardour saves), and so does Ardour's
//     export of the session (held to coriel-render's renders);
//   - at Ardour's own 200 % interface scale, the panel is drawn at twice its
//     size, sharp (no 1 x picture doubled), as the framework draws it at 2 x.
// Ardour may crash or hang: every wait is bounded, its windows are watched
// by their titles, and each run has its own home, configuration, cache and
// temporary folder, on Ardour's "None (Dummy)" backend (no JACK, so no
// shared memory of a server's).
// Two Ardours run it, as the other Ardour tests: Debian 12's 7.3 on the
// plug-in as built, and Debian 13's 8.12 in the root where the package is
// installed (tests/package/debian13-test.sh), drawing on this display.

#include "ArdourHarness.h"
#include "RenderComparison.h"
#include "Vst3BundleSupport.h"
#include "XWindowGrab.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <regex>
#include <set>
#include <thread>

namespace coriel::test
{
namespace
{
using namespace ardour;

void pause (int milliseconds) { std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds)); }

/** Polls `done` every 100 ms for up to `seconds`. */
template <typename Done>
bool waitFor (double seconds, Done&& done)
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    for (;;)
    {
        if (done())
            return true;
        if (juce::Time::getMillisecondCounterHiRes() > until)
            return false;
        pause (100);
    }
}

//==============================================================================
// Programs in the background

/** A program run in the background through the shell, its output in `log`;
    ended by its own process id (the shell's, which the program takes over
    by exec), gently first. */
class Background
{
public:
    Background (const juce::String& commandLine, const juce::File& log) : logFile (log)
    {
        const auto pidFile = log.withFileExtension ("pid");
        pidFile.deleteFile();
        started = process.start (juce::StringArray { "/bin/sh", "-c", "echo $$ >" + quoted (pidFile.getFullPathName()) + "; " + commandLine + " >"
                                                                             + quoted (log.getFullPathName()) + " 2>&1" },
                                 0);
        waitFor (5, [&] { return pidFile.loadFileAsString().trim().getIntValue() > 0; });
        pid = pidFile.loadFileAsString().trim().getIntValue();
    }

    ~Background() { end(); }

    bool running() const { return started && process.isRunning(); }

    /** SIGTERM to the program, then, if it is still there after `graceSeconds`, SIGKILL. */
    void end (double graceSeconds = 5.0)
    {
        if (! running())
            return;
        if (pid > 0)
            ::kill (pid, SIGTERM);
        if (! waitFor (graceSeconds, [this] { return ! running(); }))
            process.kill();
    }

    juce::String log() const { return logFile.loadFileAsString(); }
    int processId() const { return pid; }

private:
    juce::ChildProcess process;
    juce::File logFile;
    bool started = false;
    int pid = 0;
};

//==============================================================================
// The display

struct Rectangle
{
    int x = 0, y = 0, width = 0, height = 0;
};

/** An X display of its own (Xvfb) with a window manager, and the tools that
    drive it: xdotool for the user's keys and mouse, xwininfo for windows. */
class VirtualDisplay
{
public:
    VirtualDisplay (const juce::File& folder, int width, int height)
    {
        // A display of a number of its own, the first whose lock Xvfb takes:
        // Xvfb's own choice (-displayfd) takes no lock, so two tests meanwhile
        // could share one display, each reaching the other's windows. From
        // :20 on: :0 is where the framework points a plug-in whose host has no
        // DISPLAY (a headless host in a Debian root, running meanwhile, would
        // open its windows here and die when this display closes), and
        // xvfb-run counts from :99. The display keeps its abstract socket:
        // Ardour in a Debian root (a /tmp of its own) reaches it by that alone.
        for (int number = 20; number < 99 && name.isEmpty(); ++number)
            if (! hasServerFiles (number))
                start (folder, number, width, height);
        if (name.isEmpty())
        {
            problem = "Xvfb took no display: " + (server != nullptr ? server->log() : juce::String());
            return;
        }

        // The pictures are read back by this process (XWindowGrab) on this display.
        setenv ("DISPLAY", name.toRawUTF8(), 1);

        windowManager = std::make_unique<Background> ("exec env DISPLAY=" + name + " openbox", folder.getChildFile ("openbox.log"));
        if (! waitFor (20, [&] { return runInShell ("DISPLAY=" + name + " xprop -root _NET_SUPPORTING_WM_CHECK").output.contains ("window id"); }))
            problem = "openbox did not start: " + windowManager->log();
    }

    ~VirtualDisplay()
    {
        windowManager.reset();
        server.reset();
    }

    /** xdotool's answer to `arguments` on this display. */
    juce::String xdotool (const juce::String& arguments) const { return runInShell ("DISPLAY=" + name + " xdotool " + arguments).output.trim(); }

    /** The visible windows whose names match the regular expression `pattern`. */
    juce::StringArray windowsNamed (const juce::String& pattern) const { return windowsFound ("--name " + quoted (pattern)); }

    /** The visible windows xdotool's search finds with `criteria`: the ids
        alone, since a window that closes as the search reads its name has
        xdotool print an X error among them. */
    juce::StringArray windowsFound (const juce::String& criteria) const
    {
        juce::StringArray windows;
        for (const auto& line : juce::StringArray::fromLines (xdotool ("search --onlyvisible " + criteria)))
            if (line.isNotEmpty() && line.containsOnly ("0123456789"))
                windows.add (line);
        return windows;
    }

    juce::String nameOf (const juce::String& window) const { return xdotool ("getwindowname " + window); }

    /** A window's place on the screen and size (xwininfo's: xdotool's
        counts the window manager's frame twice). */
    Rectangle geometry (const juce::String& window) const
    {
        Rectangle r;
        for (const auto& line : juce::StringArray::fromLines (runInShell ("DISPLAY=" + name + " xwininfo -id " + window).output))
        {
            const auto value = line.fromLastOccurrenceOf (":", false, false).getIntValue();
            const auto field = line.trim().upToLastOccurrenceOf (":", false, false);
            if (field == "Absolute upper-left X") r.x = value;
            if (field == "Absolute upper-left Y") r.y = value;
            if (field == "Width") r.width = value;
            if (field == "Height") r.height = value;
        }
        return r;
    }

    /** Brings the window to the front with the keyboard focus, as a click on
        its frame does, and waits until the window manager has done it. */
    void activate (const juce::String& window) const { xdotool ("windowactivate --sync " + window); }

    void moveTo (const juce::String& window, int x, int y) const { xdotool ("windowmove --sync " + window + " " + juce::String (x) + " " + juce::String (y)); }

    /** Clicks of the first button at a point of the screen: real pointer
        events. (xdotool's mousemove --sync waits long when the pointer is
        there already; the server takes the move before the click anyway.) */
    void click (int x, int y, int count = 1) const
    {
        xdotool ("mousemove " + juce::String (x) + " " + juce::String (y) + " sleep 0.1 click --repeat " + juce::String (count) + " --delay 120 1");
    }

    /** A drag with the first button held, in `steps` moves over `milliseconds`. */
    void drag (int x, int y, int toX, int toY, int steps, int milliseconds, int holdMilliseconds = 100) const
    {
        xdotool ("mousemove " + juce::String (x) + " " + juce::String (y) + " sleep 0.1 mousedown 1");
        for (int step = 1; step <= steps; ++step)
        {
            pause (milliseconds / steps);
            xdotool ("mousemove " + juce::String (x + (toX - x) * step / steps) + " " + juce::String (y + (toY - y) * step / steps));
        }
        pause (holdMilliseconds);
        xdotool ("mouseup 1");
    }

    void key (const juce::String& keys) const { xdotool ("key " + keys); }

    /** The whole screen into `file` (xwd's format), to see what went wrong. */
    void keepScreen (const juce::File& file) const
    {
        runInShell ("DISPLAY=" + name + " xwd -root -silent -out " + quoted (file.getFullPathName()));
    }
    void type (const juce::String& text) const { xdotool ("type --delay 80 " + quoted (text)); }

    juce::String name, problem;

private:
    static juce::File lockOf (int number) { return juce::File ("/tmp/.X" + juce::String (number) + "-lock"); }

    /** A server's lock or socket: a display in use, or left by one that died. */
    static bool hasServerFiles (int number)
    {
        return lockOf (number).exists() || juce::File ("/tmp/.X11-unix/X" + juce::String (number)).exists();
    }

    /** Xvfb on display `number`, kept when it holds the display's lock (the
        lock names its owner) and answers; a server that lost the lock to
        another ends by itself. */
    void start (const juce::File& folder, int number, int width, int height)
    {
        const auto display = ":" + juce::String (number);
        server = std::make_unique<Background> ("exec Xvfb " + display + " -nolisten tcp -screen 0 " + juce::String (width) + "x"
                                                   + juce::String (height) + "x24",
                                               folder.getChildFile ("xvfb.log"));
        const auto ours = [&] { return lockOf (number).loadFileAsString().trim().getIntValue() == server->processId(); };
        if (waitFor (20, [&] { return ! server->running() || (ours() && runInShell ("DISPLAY=" + display + " xprop -root").exitCode == 0); })
            && server->running() && ours())
            name = display;
        else
            server.reset();
    }

    std::unique_ptr<Background> server, windowManager;
};

//==============================================================================
// Pictures

struct Picture
{
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels; // 0xffRRGGBB, row by row

    bool empty() const { return pixels.empty(); }
    std::uint32_t at (int x, int y) const { return pixels[(size_t) (y * width + x)]; }
};

/** A window's pixels as the X server shows them (the project's own grab,
    which coriel-render's editor picture uses). */
Picture grab (const juce::String& window, int width, int height)
{
    return { width, height, render::grabXWindow ((unsigned long) window.getLargeIntValue(), width, height) };
}

/** The window's picture once two reads a moment apart agree: the plug-in
    paints on its own schedule. */
Picture settledPicture (const juce::String& window, int width, int height)
{
    Picture previous;
    for (int attempt = 0; attempt < 30; ++attempt)
    {
        auto current = grab (window, width, height);
        if (! current.empty() && current.pixels == previous.pixels)
            return current;
        previous = std::move (current);
        pause (200);
    }
    return {};
}

Picture pictureFromFile (const juce::File& file)
{
    const auto image = juce::ImageFileFormat::loadFrom (file);
    Picture picture { image.getWidth(), image.getHeight(), {} };
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            picture.pixels.push_back (0xff000000u | image.getPixelAt (x, y).getARGB());
    return picture;
}

/** A picture kept as a PNG file, to see what differed. */
void keepPicture (const Picture& picture, const juce::File& file)
{
    juce::Image image (juce::Image::RGB, std::max (1, picture.width), std::max (1, picture.height), true);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            image.setPixelAt (x, y, juce::Colour (picture.at (x, y)));
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat().writeImageToStream (image, stream);
}

/** How many pixels differ left of column `x` and from it on. */
std::pair<int, int> differingPixelsBesideAndIn (const Picture& a, const Picture& b, int x)
{
    if (a.width != b.width || a.height != b.height)
        return { a.width * a.height, a.width * a.height };

    std::pair<int, int> differing;
    for (int y = 0; y < a.height; ++y)
        for (int column = 0; column < a.width; ++column)
            (column < x ? differing.first : differing.second) += a.at (column, y) != b.at (column, y) ? 1 : 0;
    return differing;
}

/** The largest difference of a colour channel between two pictures of one
    size left of column `x`, in levels (0 to 255). */
int largestLevelDifferenceBeside (const Picture& a, const Picture& b, int x)
{
    if (a.width != b.width || a.height != b.height)
        return 255;

    int largest = 0;
    for (int y = 0; y < a.height; ++y)
        for (int column = 0; column < x; ++column)
            for (const int shift : { 16, 8, 0 })
                largest = std::max (largest, std::abs ((int) ((a.at (column, y) >> shift) & 0xff) - (int) ((b.at (column, y) >> shift) & 0xff)));
    return largest;
}

/** The share of 2 x 2 blocks whose four pixels are not all one colour: none
    in a picture drawn at half the size and doubled. */
double shareOfMixedBlocks (const Picture& picture)
{
    int mixed = 0, blocks = 0;
    for (int y = 0; y + 1 < picture.height; y += 2)
        for (int x = 0; x + 1 < picture.width; x += 2)
        {
            const auto c = picture.at (x, y);
            mixed += (picture.at (x + 1, y) != c || picture.at (x, y + 1) != c || picture.at (x + 1, y + 1) != c) ? 1 : 0;
            ++blocks;
        }
    return blocks == 0 ? 0.0 : (double) mixed / blocks;
}

//==============================================================================
// The panel's places (in its own pixels at scale 1): the knobs' centres,
// their value boxes, a switch and the header's background.

struct Point
{
    int x, y;
};

struct Knob
{
    const char* name; // as Ardour names the control
    int column;       // 0 to 3, left to right
};

const Knob gainKnob { "Gain", 0 }, separationKnob { "Separation", 1 }, lowKnob { "Low Dimension", 2 }, highKnob { "High Dimension", 3 };

Point knobCentre (const Knob& knob) { return { 25 + 176 * knob.column + 81, 195 }; }
Point valueBox (const Knob& knob) { return { 25 + 176 * knob.column + 81, 262 }; }
const Point monoSwitch { 670, 300 }, headerBackground { 370, 50 };

/** Whether a value box (its middle at `box`, in a panel at scale 1) shows
    its text field open with the whole value selected: the selection's
    colour (a blue, unlike the box's grey-beige and its grey outline) there,
    and no text in the ink of unselected text left of it (the caret, which
    may blink at the selection's end, aside). */
bool showsWholeValueSelected (const Picture& panel, Point box)
{
    if (panel.empty())
        return false;
    std::optional<int> selectionStarts, inkStarts;
    for (int y = box.y - 9; y <= box.y + 9; ++y)
        for (int x = box.x - 34; x <= box.x + 34; ++x)
        {
            const auto pixel = panel.at (x, y);
            const int r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
            if (b > r + 0x20)
                selectionStarts = std::min (x, selectionStarts.value_or (x));
            if (std::max ({ r, g, b }) < 0x60)
                inkStarts = std::min (x, inkStarts.value_or (x));
        }
    return selectionStarts && (! inkStarts || *inkStarts > *selectionStarts);
}

//==============================================================================
// Ardour

/** Ardour's saved values of the plug-in's controls and their automation, by
    the names Ardour shows, from a session file. */
struct SavedControls
{
    std::map<juce::String, double> values;
    /** Each automated control's events: (seconds, value), in the list's order. */
    std::map<juce::String, std::vector<std::pair<double, double>>> automation;
    std::map<juce::String, juce::String> automationState;
};

/** An automation event's time as Ardour saves it, in seconds: "b" and beat
    ticks (1920 a beat, at the 120 beats a minute of the sessions' tempo
    map, Ardour's default), or "a" and superclock ticks (282240000 a
    second). */
double secondsAt (const juce::String& time)
{
    const auto ticks = time.substring (1).getDoubleValue();
    return time.startsWithChar ('b') ? ticks / (1920.0 * 120.0 / 60.0) : ticks / 282240000.0;
}

SavedControls readSavedControls (const juce::File& sessionFile)
{
    SavedControls saved;
    const auto session = juce::parseXML (sessionFile);
    if (session == nullptr)
        return saved;

    std::function<void (const juce::XmlElement&)> visit = [&] (const juce::XmlElement& element)
    {
        for (auto* child : element.getChildIterator())
        {
            if (! child->hasTagName ("Processor") || child->getStringAttribute ("name") != pluginName)
            {
                visit (*child);
                continue;
            }

            std::map<juce::String, juce::String> nameOfParameter;
            for (auto* control : child->getChildWithTagNameIterator ("Controllable"))
            {
                saved.values[control->getStringAttribute ("name")] = control->getDoubleAttribute ("value");
                nameOfParameter["parameter-" + control->getStringAttribute ("parameter")] = control->getStringAttribute ("name");
            }

            if (const auto* automation = child->getChildByName ("Automation"))
                for (auto* list : automation->getChildWithTagNameIterator ("AutomationList"))
                {
                    const auto name = nameOfParameter[list->getStringAttribute ("automation-id")];
                    saved.automationState[name] = list->getStringAttribute ("state");
                    // "b1920 0.9": a time and a value.
                    for (const auto& line : juce::StringArray::fromLines (list->getChildElementAllSubText ("events", {})))
                        if (const auto fields = juce::StringArray::fromTokens (line.trim(), " ", {}); fields.size() == 2)
                            saved.automation[name].push_back ({ secondsAt (fields[0]), fields[1].getDoubleValue() });
                }
        }
    };
    visit (*session);
    return saved;
}

/** Ardour's GUI on a session, on the display: its main window, the mixer,
    the plug-in's window opened from the mixer strip, and the panel in it. */
class ArdourWindow
{
public:
    ArdourWindow (const Workspace& workspace, const VirtualDisplay& displayToUse, const juce::File& sessionFileToOpen, const juce::String& formatName,
                  int scaleToUse)
        : display (displayToUse), sessionFile (sessionFileToOpen), format (formatName), scale (scaleToUse),
          logFile (workspace.folder.getChildFile ("ardour-" + juce::String (scale) + "x.log"))
    {
        const auto gui = juce::File (install().lua).getSiblingFile ("ardour").getFullPathName();
        const auto tmp = workspace.folder.getChildFile ("tmp");
        tmp.createDirectory();
        // Ardour 8 warns in a dialog of a limit on locked memory, whatever
        // its configuration says: lifted where the test may (as root).
        ardour = std::make_unique<Background> ("ulimit -l unlimited 2>/dev/null; " + workspace.commandLine (" DISPLAY=" + display.name + " TMPDIR=" + quoted (tmp.getFullPathName()), gui,
                                                                      "-n -a " + quoted (sessionFile.getFullPathName())),
                                               logFile);
        open();
    }

    ~ArdourWindow() { quit(); }

    juce::String problem;
    juce::String main, pluginWindow, panel;
    Rectangle mainPlace, panelPlace;

    bool running() { return ardour->running(); }
    juce::String log() const { return ardour->log().getLastCharacters (6000); }

    Point onPanel (Point p) const { return { panelPlace.x + p.x * scale, panelPlace.y + p.y * scale }; }

    /** The keyboard focus back in Ardour's own window: its window activated
        and clicked in an empty part of the mixer, as a user does. */
    void focusArdour() const
    {
        display.activate (main);
        display.click (mainPlace.x + mainPlace.width * 7 / 10, mainPlace.y + mainPlace.height * 8 / 10);
        pause (200);
    }

    /** A click on the panel, after the plug-in's window is activated. */
    void clickPanel (Point p, int count = 1) const
    {
        display.activate (pluginWindow);
        const auto at = onPanel (p);
        display.click (at.x, at.y, count);
    }

    void dragOnPanel (Point from, int upBy, int milliseconds, int holdMilliseconds = 100) const
    {
        display.activate (pluginWindow);
        const auto at = onPanel (from);
        display.drag (at.x, at.y, at.x, at.y - upBy * scale, 12, milliseconds, holdMilliseconds);
    }

    /** Whether Ardour's clocks move: the band of its toolbar read twice. */
    bool transportRolls() const
    {
        const auto band = [this]
        {
            const auto top = grab (main, mainPlace.width, 86 * scale);
            return top.empty() ? std::vector<std::uint32_t>() : std::vector<std::uint32_t> (top.pixels.begin() + 30 * scale * top.width, top.pixels.end());
        };
        const auto before = band();
        pause (400);
        return band() != before;
    }

    /** Stops the transport from Ardour's own window, if it rolls. */
    bool stopTransport() const
    {
        focusArdour();
        if (transportRolls())
            display.key ("space");
        return waitFor (5, [this] { return ! transportRolls(); });
    }

    /** Ctrl+S in Ardour's window; the saved controls once the file is written. */
    std::optional<SavedControls> save()
    {
        const auto before = sessionFile.getLastModificationTime();
        pause (1100); // the file system's times may be whole seconds
        focusArdour();
        display.key ("ctrl+s");
        if (! waitFor (15, [&] { return sessionFile.getLastModificationTime() != before; }))
            return std::nullopt;
        pause (500);
        return readSavedControls (sessionFile);
    }

    void quit()
    {
        if (! running())
            return;
        focusArdour();
        display.key ("ctrl+q");
        if (! waitFor (30, [this] { return ! ardour->running(); }))
        {
            std::cout << "Ardour did not quit within 30 s; its windows: "
                      << display.windowsNamed (".").joinIntoString (", ") << "; ended\n";
            ardour->end();
        }
    }

private:
    /** Waits for a window whose name matches; fails early when Ardour ends. */
    juce::String waitForWindow (const juce::String& pattern, double seconds)
    {
        juce::String found;
        waitFor (seconds, [&]
        {
            found = display.windowsNamed (pattern)[0];
            return found.isNotEmpty() || ! ardour->running();
        });
        return ardour->running() ? found : juce::String();
    }

    /** Ardour 8 tells of the locked memory's limit (which a container's
        root cannot lift) in a dialog of no name before it opens the
        session: answered as a user does, with Return on its OK. */
    void dismissNotices (double seconds)
    {
        waitFor (seconds, [this]
        {
            if (display.windowsNamed (" - Ardour$").size() > 0 || ! ardour->running())
                return true;
            for (const auto& window : display.windowsFound ("--class ardour"))
                if (display.nameOf (window).isEmpty() && display.geometry (window).width < 600 * scale)
                {
                    display.activate (window);
                    display.key ("Return");
                }
            return false;
        });
    }

    void open()
    {
        dismissNotices (90);
        main = waitForWindow (" - Ardour$", 30);
        if (main.isEmpty())
        {
            problem = (running() ? "Ardour's main window did not appear; its windows: " + windowNames() + " (the screen: " + keptScreen() + ")"
                                 : "Ardour ended before its main window appeared")
                    + "\n" + log();
            return;
        }

        display.moveTo (main, 0, 0);
        pause (500);
        mainPlace = display.geometry (main);

        // The mixer (Alt+M), and in the track's strip the plug-in, drawn in
        // the colour Ardour's default theme gives a plug-in before the fader.
        display.activate (main);
        display.key ("alt+m");
        std::optional<Point> entry;
        waitFor (15, [&] { return (entry = pluginEntry()).has_value(); });
        if (! entry)
        {
            problem = "no plug-in in the mixer strip of Ardour's window (the screen: " + keptScreen() + ")";
            return;
        }

        display.click (mainPlace.x + entry->x, mainPlace.y + entry->y, 2);
        pluginWindow = waitForWindow (pluginName + ".*\\[" + format + "\\]", 30);
        if (pluginWindow.isEmpty())
        {
            problem = "the plug-in's window did not open; Ardour's windows: " + windowNames() + " (the screen: " + keptScreen() + ")\n" + log();
            return;
        }

        display.moveTo (pluginWindow, 0, mainPlace.height + 60);
        pause (800);
        findPanel();
    }

    juce::String windowNames() const
    {
        juce::StringArray names;
        for (const auto& window : display.windowsNamed ("."))
            names.add ("\"" + display.nameOf (window) + "\"");
        return names.joinIntoString (", ");
    }

    juce::String keptScreen() const
    {
        const auto file = logFile.getSiblingFile (logFile.getFileNameWithoutExtension() + "-screen.xwd");
        display.keepScreen (file);
        return file.getFullPathName();
    }

    /** Where the strip shows the plug-in: the middle of the longest run of
        the dark red of its entry (Ardour's default theme gives a plug-in
        before the fader a shaded dark red; the strip's other red parts, its
        name button and record button, are lighter or smaller). */
    std::optional<Point> pluginEntry() const
    {
        const auto pluginRed = [] (std::uint32_t pixel)
        {
            const int r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
            return r >= 0x58 && r <= 0xa0 && g < 0x50 && b < 0x50 && std::abs (g - b) < 10 && r > g + 0x20;
        };
        const auto picture = grab (main, mainPlace.width, mainPlace.height);
        std::optional<Point> best;
        int bestRun = 40 * scale;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0, run = 0; x < picture.width; ++x)
            {
                run = pluginRed (picture.at (x, y)) ? run + 1 : 0;
                if (run > bestRun)
                {
                    bestRun = run;
                    best = Point { x - run / 2, y };
                }
            }
        return best;
    }

    /** The plug-in's own window: the deepest window in the plug-in's window
        large enough to be a panel (Ardour's bar above it is a window too). */
    void findPanel()
    {
        const auto tree = runInShell ("DISPLAY=" + display.name + " xwininfo -tree -id " + pluginWindow).output;
        const std::regex line (R"((0x[0-9a-f]+) .*  (\d+)x(\d+)\+-?\d+\+-?\d+  \+(-?\d+)\+(-?\d+))");
        for (const auto& text : juce::StringArray::fromLines (tree))
        {
            std::smatch m;
            const auto s = text.toStdString();
            if (std::regex_search (s, m, line) && std::stoi (m[2]) >= 300 && std::stoi (m[3]) >= 150)
            {
                panel = juce::String (std::stoul (m[1], nullptr, 16));
                panelPlace = { std::stoi (m[4]), std::stoi (m[5]), std::stoi (m[2]), std::stoi (m[3]) };
            }
        }
        if (panel.isEmpty())
            problem = "no panel inside the plug-in's window:\n" + tree;
    }

    const VirtualDisplay& display;
    const juce::File sessionFile;
    const juce::String format;
    const int scale;
    const juce::File logFile;
    std::unique_ptr<Background> ardour;
};

//==============================================================================
// The sessions

struct Format
{
    const char* name;       // as Ardour's plug-in window names it
    const char* scriptName; // ardour-render.lua's format field
    /** The value Ardour saves for a control at the given text, as the plug-in reads it. */
    std::function<double (const juce::String& control, const juce::String& text)> savedValueFor;
    /** The least value of a dimension knob and its default, in the units Ardour automates it in. */
    double automationLeast;
    std::function<double()> highDefault;
};

std::ostream& operator<< (std::ostream& out, const Format& f) { return out << f.name; }

/** The VST3's default of a control, normalised, as the bundle states it. */
double vst3Default (const juce::String& control)
{
    if (const auto plugin = loadBundle())
        for (auto* parameter : plugin->getParameters())
            if (parameter->getName (256) == control)
                return parameter->getDefaultValue();
    return -1.0;
}

/** The LV2's default of a control port, as its Turtle states it. */
double lv2Default (const juce::String& symbol)
{
    const auto turtle = juce::File (CORIEL_LV2_BUNDLE_PATH).getChildFile ("dsp.ttl").loadFileAsString();
    const auto port = turtle.fromFirstOccurrenceOf ("lv2:symbol \"" + symbol + "\"", false, false).upToFirstOccurrenceOf ("]", false, false);
    return port.contains ("lv2:default") ? port.fromFirstOccurrenceOf ("lv2:default", false, false).trim().getDoubleValue() : -1.0;
}

const std::vector<Format> formats {
    // A VST3's controls are normalised.
    { "VST3", "VST3", [] (const juce::String& control, const juce::String& text) { return (double) normalisedValues ({ { control, text } })[control]; },
      0.0, [] { return vst3Default (highKnob.name); } },
    // An LV2's are its ports' values: the gain is its own plain value; the
    // dimensions' ports run from 0.
    { "LV2", "LV2", [] (const juce::String&, const juce::String& text) { return text.getDoubleValue(); }, 0.0, [] { return lv2Default ("high"); } },
};

/** When the automation of High Dimension steps, in seconds into the session. */
constexpr double highStep = 0.5;

/** The snapshot the GUI opens: the plug-in inserted; High Dimension held at
    its least by automation (Play) and stepped to its default half a second
    (highStep) into the session; Separation in Touch. */
juce::String writeSession (const Workspace& workspace, const Format& f, const juce::File& sessionFolder, const juce::File& out, SessionRun& run)
{
    const auto automate = juce::String (highKnob.name) + "=" + juce::String (f.automationLeast) + ">" + juce::String (f.highDefault(), 9) + "@" + juce::String (highStep);
    run = runStage (workspace, "record",
                    { { "save", "panel", { { "format", f.scriptName }, { "automate", automate }, { "touch", separationKnob.name } } } }, sessionFolder, out);
    return run.done ("panel") ? juce::String() : "the session was not written:\n" + run.shell.output;
}

/** Ardour's configuration for its GUI: no first-run wizard (the marker file
    of an earlier start), the dummy backend shown and chosen (its noise
    device, which the session was recorded with, so that Ardour does not ask
    about a changed device), and the interface scale. */
bool writeGuiConfiguration (const Workspace& workspace, int scale)
{
    const auto folder = workspace.home().getChildFile (".config/" + install().configName());
    return folder.createDirectory()
        && folder.getChildFile (".a" + juce::String (install().major())).replaceWithText ({})
        && folder.getChildFile ("config").replaceWithText (
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ardour>\n  <Config>\n    <Option name=\"hide-dummy-backend\" value=\"0\"/>\n"
               "  </Config>\n"
               "  <Extra>\n    <AudioMIDISetup>\n      <EngineStates>\n"
               "        <State backend=\"None (Dummy)\" driver=\"Normal Speed\" device=\"Gaussian White Noise\" input-device=\"\" output-device=\"\""
               " sample-rate=\"48000\" buffer-size=\"1024\" n-periods=\"0\" input-latency=\"0\" output-latency=\"0\" lm-input=\"\" lm-output=\"\""
               " active=\"1\" use-buffered-io=\"0\" midi-option=\"1 in, 1 out, Silence\" lru=\"1\">\n          <MIDIDevices/>\n        </State>\n"
               "      </EngineStates>\n    </AudioMIDISetup>\n  </Extra>\n</Ardour>\n")
        // 102400 is 100 %.
        && folder.getChildFile ("ui_config").replaceWithText (
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ardour>\n  <UI>\n    <Option name=\"font-scale\" value=\"" + juce::String (102400 * scale)
               + "\"/>\n  </UI>\n</Ardour>\n");
}

/** A new instance's panel as the framework draws it at 2 x (vector drawing
    at that scale), through coriel_panel_picture, kept in `file`. */
Picture panelDrawnAtTwice (const juce::File& file)
{
    const auto drawn = runInShell ("exec " + quoted (CORIEL_PANEL_PICTURE_TOOL) + " 2 " + quoted (file.getFullPathName()));
    if (drawn.exitCode != 0)
        std::cout << drawn.output << "\n";
    return pictureFromFile (file);
}

/** coriel-render's picture of the VST3's panel with `settings`, on this display. */
Picture projectHostPicture (const juce::File& dry, const juce::File& folder, const juce::String& settings)
{
    folder.deleteRecursively();
    const auto rendered = runInShell ("exec " + quoted (CORIEL_RENDER_TOOL) + " " + quoted (dry.getFullPathName()) + " "
                                      + quoted (folder.getChildFile ("out.wav").getFullPathName()) + " --plugin " + quoted (CORIEL_BUNDLE_PATH)
                                      + " --report " + quoted (folder.getFullPathName()) + settings);
    if (rendered.exitCode != 0)
        std::cout << rendered.output << "\n";
    return pictureFromFile (folder.getChildFile ("editor.png"));
}

//==============================================================================

class ArdourGui : public testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (workspace.problem.isEmpty()) << workspace.problem;
        ASSERT_TRUE (display.problem.isEmpty()) << display.problem;
    }

    void TearDown() override
    {
        if (! HasFailure())
            workspace.folder.deleteRecursively();
        else
            std::cout << "Ardour's files are kept in " << workspace.folder.getFullPathName() << "\n";
    }

    const Workspace workspace { newWorkFolder ("coriel-ardour-gui") };
    VirtualDisplay display { workspace.folder, 3200, 2400 };
};

/** Touch automation a drag up wrote: its events (seconds, value), the
    control's value before the drag, and the highest the drag took it to. */
struct TouchWritten
{
    std::vector<std::pair<double, double>> events;
    double before = 0.0, top = 0.0;

    /** The events up to the last at the top: while the knob was held. */
    std::vector<std::pair<double, double>> held() const
    {
        auto last = events.end();
        while (last != events.begin() && ! juce::exactlyEqual (std::prev (last)->second, top))
            --last;
        return { events.begin(), last };
    }
    /** The events once the knob was let go. */
    std::vector<std::pair<double, double>> letGo() const { return { events.begin() + (std::ptrdiff_t) held().size(), events.end() }; }
};

/** The VST3's own text of a control at a normalised value, which
    coriel-render's --set takes. */
juce::String vst3Text (const juce::String& control, float normalised)
{
    if (const auto plugin = loadBundle())
        for (auto* parameter : plugin->getParameters())
            if (parameter->getName (256) == control)
                return parameter->getText (normalised, 64);
    return {};
}

/** coriel-render's render of `dry` through the VST3 with `settings`, into `file`. */
juce::AudioBuffer<float> corielRender (const juce::File& dry, const juce::File& file, const juce::String& settings)
{
    const auto rendered = runInShell ("exec " + quoted (CORIEL_RENDER_TOOL) + " " + quoted (dry.getFullPathName()) + " " + quoted (file.getFullPathName())
                                      + " --plugin " + quoted (CORIEL_BUNDLE_PATH) + settings);
    if (rendered.exitCode != 0)
        std::cout << rendered.output << "\n";
    return file.existsAsFile() ? readWav (file) : juce::AudioBuffer<float>();
}

/** The largest difference between two stereo buffers over samples [from, to). */
double largestDifferenceOver (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from, int to)
{
    double worst = 0.0;
    for (int channel = 0; channel < 2; ++channel)
        for (int n = from; n < to; ++n)
            worst = std::max (worst, std::abs ((double) a.getSample (channel, n) - b.getSample (channel, n)));
    return worst;
}

/** Ardour's own export (ardour-render.lua's reopen) of the session a Touch
    drag of Separation was saved in, held to coriel-render's renders of the
    recording with the session's other settings (the gain typed as 4, High
    Dimension at its least up to its automation's step and at its default
    from there on): before the drag began and the step came, equal to the
    render with Separation where it was; from when the drag reached the top
    of Separation's range and the step is past to when the knob was let go,
    equal to the render with Separation at its top, and unlike the one with
    Separation where it was; from then on, equal to that one again. Left out
    around each change: one of Ardour's process blocks (1024 samples), the
    plug-in's settling (50 ms: its controls' 15 ms ramps, then the tails of
    its filters, under a millionth within 25 ms) and its latency. Equal within
    `playbackTolerance`: Ardour plays automation back through its linear
    interpolation, which may hand the plug-in a value a float step away
    from the one saved, moving the output by up to a few millionths; a
    knob's smallest step moves it by thousandths. */
void expectExportFollowsTouch (const Workspace& workspace, const juce::File& touchedSession, const juce::File& out, const juce::File& dry,
                               const TouchWritten& touch, juce::String& summary)
{
    constexpr double playbackTolerance = 1.0e-5;
    const auto exported = runStage (workspace, "reopen", { { "reopen", "touched", { { "session", touchedSession.getFullPathName() }, { "snapshot", "panel" } } } },
                                    touchedSession, out);
    const auto log = exported.outputOf ("touched");
    ASSERT_TRUE (exported.done ("touched")) << exported.shell.output;
    const auto wet = readWav (exportIn (out.getChildFile ("touched")));
    ASSERT_EQ (wet.getNumChannels(), 2) << log;

    // The drag began at the last event at the value before it, reached the
    // top at the first event there and was let go after the last; the
    // automation returned by the next. High Dimension's step begins at the
    // point a millisecond before it.
    const auto held = touch.held(), letGo = touch.letGo();
    ASSERT_GE (held.size(), 3u);
    const auto firstMoved = std::find_if (held.begin(), held.end(), [&] (const auto& e) { return ! juce::exactlyEqual (e.second, touch.before); });
    const auto reachedTop = std::find_if (held.begin(), held.end(), [&] (const auto& e) { return juce::exactlyEqual (e.second, touch.top); });
    ASSERT_TRUE (firstMoved != held.begin() && firstMoved != held.end() && ! letGo.empty());
    const auto began = std::prev (firstMoved)->first, reached = reachedTop->first, released = held.back().first, returned = letGo.front().first;
    const auto highStepBegins = highStep - 0.001;
    const auto topText = vst3Text (separationKnob.name, 1.0f), leastText = vst3Text (highKnob.name, 0.0f);
    ASSERT_TRUE (topText.isNotEmpty() && leastText.isNotEmpty());

    constexpr double rate = 48000.0;
    const auto margin = 1024 + (int) (0.05 * rate) + log.fromFirstOccurrenceOf ("latency ", false, false).getIntValue();
    struct Stretch
    {
        const char* what;
        int from, to;
        const juce::AudioBuffer<float>* render;
    };
    const auto folder = workspace.folder.getChildFile ("touch-renders");
    folder.createDirectory();
    const juce::String typedGain = " --set gain=4";
    const auto atStart = corielRender (dry, folder.getChildFile ("start.wav"), typedGain + " --set high=" + leastText);
    const auto atTop = corielRender (dry, folder.getChildFile ("top.wav"), typedGain + " --set separation=" + topText);
    const auto unmoved = corielRender (dry, folder.getChildFile ("unmoved.wav"), typedGain);
    for (const auto* render : { &atStart, &atTop, &unmoved })
        ASSERT_GE (render->getNumSamples(), wet.getNumSamples()) << "coriel-render rendered less than Ardour exported";

    const Stretch stretches[] {
        { "before the drag", 0, (int) (std::min (highStepBegins, began) * rate) - margin, &atStart },
        { "while the knob was held at the top", (int) (std::max (highStep, reached) * rate) + margin, (int) (released * rate) - margin, &atTop },
        { "once the knob was let go", (int) (returned * rate) + margin, wet.getNumSamples(), &unmoved },
    };
    constexpr int leastCompared = 2400;
    for (const auto& stretch : stretches)
    {
        if (stretch.from < 0 || stretch.to > wet.getNumSamples() || stretch.to - stretch.from < leastCompared)
        {
            ADD_FAILURE() << stretch.what << ": samples " << stretch.from << " to " << stretch.to << " of the export's " << wet.getNumSamples()
                          << " are too few to compare";
            continue;
        }
        const auto difference = largestDifferenceOver (wet, *stretch.render, stretch.from, stretch.to);
        EXPECT_LE (difference, playbackTolerance) << stretch.what << " (samples " << stretch.from << " to " << stretch.to
                                                  << ") the export differs from coriel-render's\n"
                                                  << log;
        summary << "export " << stretch.what << " (samples " << stretch.from << " to " << stretch.to << "): " << difference << " from coriel-render's, ";
    }
    const auto heldUnmoved = largestDifferenceOver (wet, unmoved, std::max (0, stretches[1].from), std::min (wet.getNumSamples(), stretches[1].to));
    EXPECT_GT (heldUnmoved, 0.01) << "while the knob was held the export is as with Separation where it was\n"
                                  << log;
    summary << heldUnmoved << " from the render with Separation unmoved while held; ";
}

/** Whether automation events (time, value) follow a drag up from `before`
    to `after`: in time order, never falling, from the one value to the
    other through values between (not a jump). */
bool followsADragUp (const std::vector<std::pair<double, double>>& events, double before, double after)
{
    std::set<double> values;
    for (size_t n = 0; n < events.size(); ++n)
    {
        if (n > 0 && (events[n].first < events[n - 1].first || events[n].second < events[n - 1].second))
            return false;
        values.insert (events[n].second);
    }
    return values.size() >= 3 && std::abs (events.front().second - before) < 1e-6 && std::abs (events.back().second - after) < 1e-6;
}

/** Tries of Space after a click on `target`: how many started the transport. */
int spaceStartsTheTransport (ArdourWindow& ardour, const VirtualDisplay& display, Point target, int tries)
{
    int started = 0;
    for (int n = 0; n < tries; ++n)
    {
        if (! ardour.stopTransport())
            return -1;
        ardour.clickPanel (target);
        pause (300);
        display.key ("space");
        pause (600);
        started += ardour.transportRolls() ? 1 : 0;
    }
    return started;
}

TEST_P (ArdourGui, ThePanelWorksInArdoursOwnWindow)
{
    const auto& f = GetParam();
    const auto began = juce::Time::getMillisecondCounterHiRes();
    const auto step = [&] (const char* what)
    { std::cout << juce::String ((juce::Time::getMillisecondCounterHiRes() - began) / 1000.0, 1) << " s: " << what << std::endl; };
    ASSERT_EQ (workspace.scan().exitCode, 0);
    const auto sessionFolder = workspace.folder.getChildFile ("session");
    const auto out = workspace.folder.getChildFile ("out");
    SessionRun written;
    const auto problem = writeSession (workspace, f, sessionFolder, out, written);
    ASSERT_TRUE (problem.isEmpty()) << problem;
    const auto dry = exportIn (out.getChildFile ("dry"));

    // The project's own host's picture of a new instance's panel.
    ASSERT_GE (f.highDefault(), 0.0);
    const auto newInstance = projectHostPicture (dry, workspace.folder.getChildFile ("picture"), {});
    ASSERT_FALSE (newInstance.empty());

    // The 200 % run opens the session as written, not as the first run left
    // it (with the plug-in's window open, the mixer shown).
    const auto scaledSessionFolder = workspace.folder.getChildFile ("session-200-percent");
    ASSERT_TRUE (sessionFolder.copyDirectoryTo (scaledSessionFolder));
    ASSERT_TRUE (writeGuiConfiguration (workspace, 1));
    const auto sessionFile = sessionFolder.getChildFile ("panel.ardour");
    const auto touchedSessionFolder = workspace.folder.getChildFile ("session-touched");
    TouchWritten touch;
    juce::String summary;
    // Where the column of High Dimension begins (its separator), at 1 x; how
    // many pixels of a knob's pointer edge a float step of its value may change.
    constexpr int highColumnStarts = 547, antialiasedEdgePixels = 32;
    {
        ArdourWindow ardour (workspace, display, sessionFile, f.name, 1);
        ASSERT_TRUE (ardour.problem.isEmpty()) << ardour.problem;
        summary << "opened in " << juce::String ((juce::Time::getMillisecondCounterHiRes() - began) / 1000.0, 1) << " s; ";

        step ("the panel is open");
        // a, c. The panel as the project's own host shows it, but for the
        // knob the automation holds at its least at the start of the session
        // (the column of High Dimension, from its separator on); then, the
        // transport rolled over the automation's step, exactly.
        ASSERT_TRUE (ardour.stopTransport()) << ardour.log();
        const auto opened = settledPicture (ardour.panel, ardour.panelPlace.width, ardour.panelPlace.height);
        keepPicture (opened, workspace.folder.getChildFile ("ardour-opened.png"));
        const auto [outside, inside] = differingPixelsBesideAndIn (opened, newInstance, highColumnStarts);
        EXPECT_EQ (outside, 0) << "the panel in Ardour (" << opened.width << " x " << opened.height << ") differs from coriel-render's in " << outside
                               << " pixels outside the automated knob";
        EXPECT_GT (inside, 0) << "the automated knob does not show the automation's value";
        summary << "panel " << opened.width << " x " << opened.height << ", " << outside << " pixels differ from coriel-render's beside the automated knob, "
                << inside << " in its column; ";

        ardour.focusArdour();
        display.key ("space");
        pause (1500);
        ASSERT_TRUE (ardour.stopTransport());
        const auto automated = settledPicture (ardour.panel, ardour.panelPlace.width, ardour.panelPlace.height);
        keepPicture (automated, workspace.folder.getChildFile ("ardour-automated.png"));
        // The automated knob's value came from the host: through the
        // parameter's normalised form, a float step away from the default a
        // new instance holds exactly, which the pointer's antialiased edge
        // may show in a few pixels (antialiasedEdgePixels). Everything else
        // is exact.
        const auto [automatedOutside, automatedInside] = differingPixelsBesideAndIn (automated, newInstance, highColumnStarts);
        EXPECT_EQ (automatedOutside, 0) << "after the automation's step the panel differs from coriel-render's outside the automated knob";
        EXPECT_LE (automatedInside, antialiasedEdgePixels) << "after the automation's step to the default the automated knob differs from coriel-render's";
        summary << "after the automation's step: " << automatedOutside << " pixels differ beside the knob, " << automatedInside << " in its column; ";

        step ("the automation played");
        // d. Space after a click on the panel, and, as the control, after a
        // click in Ardour's own window.
        ASSERT_TRUE (ardour.stopTransport());
        ardour.focusArdour();
        display.key ("space");
        pause (600);
        ASSERT_TRUE (ardour.transportRolls()) << "Space after a click in Ardour's own window did not start the transport";
        constexpr int triesEach = 2;
        const auto afterKnob = spaceStartsTheTransport (ardour, display, knobCentre (lowKnob), triesEach);
        const auto afterSwitch = spaceStartsTheTransport (ardour, display, monoSwitch, triesEach);
        const auto afterBackground = spaceStartsTheTransport (ardour, display, headerBackground, triesEach);
        EXPECT_EQ (afterKnob, triesEach) << "Space after a click on a knob";
        EXPECT_EQ (afterSwitch, triesEach) << "Space after a click on a switch";
        EXPECT_EQ (afterBackground, triesEach) << "Space after a click on the background";
        summary << "Space started the transport after a click on a knob " << afterKnob << " of " << triesEach << ", a switch " << afterSwitch << " of "
                << triesEach << ", the background " << afterBackground << " of " << triesEach << "; ";
        ASSERT_TRUE (ardour.stopTransport());

        step ("Space tried");
        // e. A value typed into the gain's value box after a single click,
        // then after a double click.
        const auto typed = [&] (int clicks, const juce::String& text) -> std::optional<double>
        {
            ardour.clickPanel (valueBox (gainKnob), clicks);
            // The keys go in once the panel has taken the clicks: the box's
            // text field open with its whole value selected, and still so a
            // moment later (a double click's first click shows it too).
            const auto showsWholeValue = [&] { return showsWholeValueSelected (grab (ardour.panel, ardour.panelPlace.width, ardour.panelPlace.height), valueBox (gainKnob)); };
            EXPECT_TRUE (waitFor (5, [&] { return showsWholeValue() && (pause (300), showsWholeValue()); }))
                << "after " << clicks << " click(s) the value box did not show its whole value selected";
            display.type (text);
            display.key ("Return");
            pause (400);
            const auto saved = ardour.save();
            return saved ? std::optional<double> (saved->values.at (gainKnob.name)) : std::nullopt;
        };
        const auto afterSingleClick = typed (1, "6");
        ASSERT_TRUE (afterSingleClick) << "Ardour did not save the session";
        EXPECT_NEAR (*afterSingleClick, f.savedValueFor (gainKnob.name, "6"), 1e-6) << "typed 6 after a single click";
        const auto afterDoubleClick = typed (2, "4");
        ASSERT_TRUE (afterDoubleClick) << "Ardour did not save the session";
        EXPECT_NEAR (*afterDoubleClick, f.savedValueFor (gainKnob.name, "4"), 1e-6) << "typed 4 after a double click";
        summary << "typed 6 after a single click: saved " << *afterSingleClick << ", 4 after a double click: saved " << *afterDoubleClick << "; ";

        step ("typed");
        // g. Touch automation written by a drag while the transport rolls,
        // from the session's start (Home) over the recording that Ardour's
        // export plays; the session as saved then is kept for the export.
        const auto beforeTouch = ardour.save();
        ASSERT_TRUE (beforeTouch);
        ardour.focusArdour();
        display.key ("Home");
        display.key ("space");
        // Held at the top for a while before it is let go: the export is
        // compared over that stretch, past a block and the settling on each
        // side, and a drag that reaches the top late leaves little of it.
        ardour.dragOnPanel (knobCentre (separationKnob), 120, 400, 300);
        ASSERT_TRUE (ardour.transportRolls()) << "the transport did not roll through the drag";
        ASSERT_TRUE (ardour.stopTransport());
        const auto touched = ardour.save();
        ASSERT_TRUE (touched);
        ASSERT_TRUE (sessionFolder.copyDirectoryTo (touchedSessionFolder));
        const auto list = touched->automation.find (separationKnob.name);
        touch.events = list != touched->automation.end() ? list->second : std::vector<std::pair<double, double>> {};
        juce::String eventText;
        for (const auto& [time, value] : touch.events)
            eventText << time << " " << value << "; ";
        std::cout << "Touch automation written: " << eventText << "\n";
        // Touch: while the knob is held the automation follows the drag;
        // let go, it returns to the value the control had.
        touch.before = beforeTouch->values.at (separationKnob.name);
        for (const auto& event : touch.events)
            touch.top = std::max (touch.top, event.second);
        EXPECT_GT (touch.top, touch.before) << "the drag up did not raise Ardour's control";
        EXPECT_TRUE (followsADragUp (touch.held(), touch.before, touch.top))
            << "the written automation does not follow the drag from " << touch.before << " to " << touch.top << ": " << eventText;
        const auto letGo = touch.letGo();
        EXPECT_TRUE (! letGo.empty() && std::all_of (letGo.begin(), letGo.end(), [&] (const auto& e) { return juce::exactlyEqual (e.second, touch.before); }))
            << "let go, the written automation does not return to " << touch.before << ": " << eventText;
        summary << "Touch: " << (int) touch.events.size() << " events (" << eventText << ") for a drag from " << touch.before << " to " << touch.top
                << " and back; ";

        step ("Touch automation written");
        // b. A knob dragged up moves Ardour's own control up.
        const auto& beforeDrag = touched;
        ardour.dragOnPanel (knobCentre (lowKnob), 60, 600);
        pause (300);
        const auto afterDrag = ardour.save();
        ASSERT_TRUE (afterDrag);
        EXPECT_GT (afterDrag->values.at (lowKnob.name), beforeDrag->values.at (lowKnob.name)) << "the drag up did not raise Ardour's control";
        summary << "dragged up: " << lowKnob.name << " " << beforeDrag->values.at (lowKnob.name) << " -> " << afterDrag->values.at (lowKnob.name) << "; ";
    }

    step ("dragged; Ardour quit");
    // g, continued. Ardour's own export of the session the Touch automation
    // was saved in follows the automation.
    expectExportFollowsTouch (workspace, touchedSessionFolder, out, dry, touch, summary);
    if (HasFatalFailure())
        return;

    step ("exported");
    // f. Ardour's own 200 %: the panel twice the size, drawn sharp.
    ASSERT_TRUE (writeGuiConfiguration (workspace, 2));
    {
        ArdourWindow ardour (workspace, display, scaledSessionFolder.getChildFile (sessionFile.getFileName()), f.name, 2);
        ASSERT_TRUE (ardour.problem.isEmpty()) << ardour.problem;
        const auto scaled = settledPicture (ardour.panel, ardour.panelPlace.width, ardour.panelPlace.height);
        EXPECT_EQ (ardour.panelPlace.width, 2 * 740);
        EXPECT_EQ (ardour.panelPlace.height, 2 * 330);
        const auto mixed = shareOfMixedBlocks (scaled);
        keepPicture (scaled, workspace.folder.getChildFile ("ardour-200-percent.png"));
        EXPECT_GT (mixed, 0.01) << "the 2 x panel is a 1 x picture doubled";
        // As at 1 x, the panel as the project draws it, but for the
        // automated knob's column; at 2 x the values Ardour restored from
        // the session may show in the antialiased edges of a knob's
        // drawing, a level off in a few pixels.
        const auto drawnAtTwo = panelDrawnAtTwice (workspace.folder.getChildFile ("panel-2x.png"));
        const auto [scaledOutside, scaledInside] = differingPixelsBesideAndIn (scaled, drawnAtTwo, 2 * highColumnStarts);
        const auto scaledLevels = largestLevelDifferenceBeside (scaled, drawnAtTwo, 2 * highColumnStarts);
        EXPECT_LE (scaledOutside, antialiasedEdgePixels) << "the 200 % panel differs from the panel drawn at 2 x outside the automated knob";
        EXPECT_LE (scaledLevels, 1) << "the 200 % panel differs from the panel drawn at 2 x by " << scaledLevels << " levels outside the automated knob";
        EXPECT_GT (scaledInside, 0) << "at 200 % the automated knob does not show the automation's value";
        summary << "at 200 %: panel " << ardour.panelPlace.width << " x " << ardour.panelPlace.height << ", "
                << juce::String (mixed * 100.0, 2) << " % of its 2 x 2 blocks mixed, " << scaledOutside
                << " pixels differ from the panel drawn at 2 x beside the automated knob (by up to " << scaledLevels << " levels), " << scaledInside
                << " in its column; ";
    }

    std::cout << "Ardour " << install().version << ", " << f.name << ": " << summary << "in "
              << juce::String ((juce::Time::getMillisecondCounterHiRes() - began) / 1000.0, 1) << " s\n";
}

INSTANTIATE_TEST_SUITE_P (BothFormats, ArdourGui, testing::ValuesIn (formats), [] (const auto& testCase) { return std::string (testCase.param.name); });

} // namespace
} // namespace coriel::test
