#pragma once

// Driving Ardour for the tests in ArdourTests.cpp: which Ardour runs and on
// which plug-in, its programs in a home of their own, sessions of
// tests/hosts/ardour-render.lua (each run a list of jobs), the plug-in state a
// saved session holds, and an export held to coriel-render's render.

#include "ShellCommand.h"

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace coriel::test::ardour
{

extern const juce::String pluginName;

/** Which Ardour runs and on which plug-in. */
struct Install
{
    /** Put in front of a command line to run it where this Ardour is. */
    juce::String runner;
    juce::String lua, scanner, libraryDir;
    /** The VST3 bundle the scanner is shown, as Ardour's programs see it. */
    juce::String vst3Bundle;
    /** The plug-ins as built, on the path variables; or, when false, only
        where Ardour itself looks (the system's folders). */
    bool builtPlugins = true;
    /** Test folders go in here: the same path for Ardour and for us. */
    juce::File workFolder;
    /** Ardour's version, as "8.12.0". */
    juce::String version;

    int major() const { return version.getIntValue(); }
    /** The name of Ardour's configuration folder: "ardour8". */
    juce::String configName() const { return "ardour" + juce::String (major()); }
};

/** Ardour 7.3 hangs loading a VST3 preset (the README's "Presets in Debian
    12's Ardour"); 7.4 and later load them. */
bool loadsVst3Presets (const juce::String& version);

/** A new folder's name in the install's work folder, `prefix` and a random
    part: other builds' tests may be working beside. */
juce::File newWorkFolder (const juce::String& prefix);

/** Debian 13's Ardour in the root session CORIEL_DEBIAN13_SESSION (with the
    shared folder CORIEL_DEBIAN13_SHARED) when those are set; else this
    machine's. Asks the interpreter its version, once. */
const Install& install();

/** A folder in which Ardour's programs run in a home of their own: no
    configuration, cache or plug-in list of the machine's user is read or
    written. Holds the float WAV export preset and the scripts, which the
    programs read from here (they may not see this source tree). */
class Workspace
{
public:
    /** Makes the folder; `problem` says what went wrong, if anything did. */
    explicit Workspace (const juce::File& folder);

    juce::File folder;
    juce::String problem;

    juce::File home() const { return folder.getChildFile ("home"); }

    /** Runs one of Ardour's programs with `more` ("NAME=value" words,
        quoted) added to the environment. */
    ShellRun run (const juce::String& more, const juce::String& program, const juce::String& arguments) const;

    /** The shell command line that runs one of Ardour's programs so, for
        programs run in the background (Ardour's own window). */
    juce::String commandLine (const juce::String& more, const juce::String& program, const juce::String& arguments) const;

    /** Ardour's scanner on the bundle, as Ardour runs it on a new plug-in:
        what it learns goes into the plug-in cache Ardour lists from. */
    ShellRun scan() const;

    /** Ardour's plug-in list (ardour-render.lua's list stage) in a new session in `sessionFolder`. */
    ShellRun listPlugins (const juce::File& sessionFolder) const;

    juce::File renderScript() const { return folder.getChildFile ("ardour-render.lua"); }

private:
    juce::String environment() const;
};

/** Ardour 8's interpreter cancels its own threads as it quits; one that is
    still loading MIDI name files (MIDNAMLoader) swallows the cancellation in
    a catch-all, and glibc then aborts the process (the README's "Ardour 8's
    headless interpreter"). After "ok" the script's work is done: such a run
    counts as ended, with this note in its output. */
extern const char* const quitAbortNote;

//==============================================================================
/** One job of ardour-render.lua: its kind (list, render, save, reopen), its
    name (the folder of its export, or the snapshot it saves) and its fields
    (format, set, automate, presets, session, snapshot). */
struct Job
{
    juce::String kind, name;
    std::vector<std::pair<juce::String, juce::String>> fields;
};

/** What one stage of ardour-render.lua printed, and in how many runs. */
struct SessionRun
{
    ShellRun shell;
    int runs = 0;

    /** The script ran to its end: each job's result is in the output. */
    bool ranToTheEnd() const { return shell.output.contains ("\nok"); }
    /** What the job printed, from "job NAME" to its end. */
    juce::String outputOf (const juce::String& job) const;
    bool done (const juce::String& job) const;
    /** "1 run", "2 runs". */
    juce::String runsMade() const { return juce::String (runs) + (runs == 1 ? " run" : " runs"); }
};

/** One stage ("record" or "reopen") of ardour-render.lua over `jobs`, the
    session recorded into `sessionFolder`, each export in its own folder in
    `out`. A run the interpreter died in (Ardour 7.3's interpreter crashes
    now and then on its own: docs/testing.md) is shown and made again, with
    its exports (and, when recording, the session) cleared, up to
    `runsAtMost` runs; one that stopped on a check of its own is not. */
SessionRun runStage (const Workspace& workspace, const char* stage, const std::vector<Job>& jobs, const juce::File& sessionFolder,
                     const juce::File& out, int runsAtMost = 10);

/** An export: the only WAV file in its folder. */
juce::File exportIn (const juce::File& folder);

//==============================================================================
/** Makes the circuit revision in the plug-in's state that the saved session
    `snapshot` in `sessionFolder` holds `revision`, as a session saved with
    an instance of that circuit has it: in the VST3's chunk in the session
    file, or in the LV2's state files beside it. Returns what went wrong, or
    nothing. */
juce::String setSavedCircuitRevision (const juce::File& sessionFolder, const juce::String& snapshot, int revision);

/** Damages the plug-in's state that the saved session `snapshot` holds, as
    a broken disk or copy leaves it, in place: in a VST3's, the stored size
    of the framework's trailer made to reach before the state's start; in an
    LV2's, the magic number of the plug-in's own chunk broken. Either is a
    state the plug-in must ignore. Returns what went wrong, or nothing. */
juce::String damageSavedState (const juce::File& sessionFolder, const juce::String& snapshot);

//==============================================================================
/** A preset of the manual's table as the build read it: its name and its
    settings, as coriel-render takes them. */
struct FactoryPreset
{
    juce::String name;
    juce::String renderOptions;
};

std::vector<FactoryPreset> factoryPresets();

/** The normalised value a host sends for each text (by parameter name), as
    the plug-in itself reads the text: the built bundle, loaded through the
    framework's VST3 hosting. */
std::map<juce::String, float> normalisedValues (const std::map<juce::String, juce::String>& textByName);

/** The export `wet` held to coriel-render's render of `dry` through the VST3
    bundle with `renderOptions` (into `expected`): equal to the bit, as long
    as `dry` or up to `samplesItMayRunLonger` longer at its end, changed by
    the plug-in and on time. `log` is shown with a failure. */
void expectEqualsCorielRender (const juce::File& dry, const juce::File& wet, const juce::File& expected, const juce::String& renderOptions,
                               const juce::String& log, int samplesItMayRunLonger = 0);

} // namespace coriel::test::ardour
