// Ardour, a real DAW, on the plug-in: its VST3 scanner must accept the
// bundle, and a headless session (tests/daw/ardour-render.lua) that plays a
// recorded test signal through the plug-in must export exactly what
// coriel-render makes of the same signal with the same settings. That proves
// a real host finds the plug-in, sets its parameters and compensates the
// latency it reports, and, through a saved session reopened, that it hands
// the plug-in its saved state back.
//
// Two Ardours run these tests: Debian 12's (7.3), this machine's own, on the
// plug-in as built; and Debian 13's (8.12), in a root where the package is
// installed (tests/package/debian13-test.sh), on the plug-in where the
// package put it. coriel-render is always this build's.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "../ShellRun.h"
#include "../host/HostSupport.h"
#include "RenderComparison.h"
#include "Hosting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <vector>

namespace coriel::test
{
namespace
{

const juce::String pluginName = "TOLV Coriel Stereo";

/** The 32-bit float WAV export format and preset put in Ardour's user
    configuration; the ids are this suite's own. */
const juce::String exportPresetId = "0c0a2f1e-5b7d-4c1a-9e3f-7d6b5a4c3b21";

void writeExportPreset (const juce::File& configDir, const juce::String& ardourConfigName)
{
    const auto folder = configDir.getChildFile (ardourConfigName + "/export");
    ASSERT_TRUE (folder.createDirectory());
    const juce::String formatId = "6e1d4b3a-2c5f-4a7e-8b9d-1f0e3c2a5b47";

    ASSERT_TRUE (folder.getChildFile ("coriel-float.format").replaceWithText (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<ExportFormatSpecification name=\"Coriel float WAV\" id=\"" + formatId + "\" with-cue=\"false\" with-toc=\"false\""
        " with-mp4chaps=\"false\" command=\"\" analyse=\"false\" soundcloud-upload=\"false\">\n"
        "  <Encoding id=\"F_WAV\" type=\"T_Sndfile\" extension=\"wav\" name=\"WAV\" has-sample-format=\"true\" channel-limit=\"256\"/>\n"
        "  <SampleRate rate=\"1\"/>\n" // the session's own rate
        "  <SRCQuality quality=\"SRC_SincBest\"/>\n"
        "  <EncodingOptions>\n"
        "    <Option name=\"sample-format\" value=\"SF_Float\"/>\n"
        "    <Option name=\"dithering\" value=\"D_None\"/>\n"
        "    <Option name=\"tag-metadata\" value=\"false\"/>\n"
        "    <Option name=\"tag-support\" value=\"false\"/>\n"
        "    <Option name=\"broadcast-info\" value=\"false\"/>\n"
        "  </EncodingOptions>\n"
        "  <Processing>\n"
        "    <Normalize enabled=\"false\" loudness=\"no\" dbfs=\"0\" lufs=\"-23\" dbtp=\"-1\"/>\n"
        "    <Silence>\n"
        "      <Start><Trim enabled=\"false\"/><Add enabled=\"false\"><Duration format=\"Timecode\" hours=\"0\" minutes=\"0\" seconds=\"0\" frames=\"0\"/></Add></Start>\n"
        "      <End><Trim enabled=\"false\"/><Add enabled=\"false\"><Duration format=\"Timecode\" hours=\"0\" minutes=\"0\" seconds=\"0\" frames=\"0\"/></Add></End>\n"
        "    </Silence>\n"
        "  </Processing>\n"
        "</ExportFormatSpecification>\n"));

    ASSERT_TRUE (folder.getChildFile ("coriel-float.preset").replaceWithText (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<ExportPreset id=\"" + exportPresetId + "\" name=\"Coriel float WAV\">\n"
        "  <ExportFormat id=\"" + formatId + "\"/>\n"
        "  <ExportFilename>\n"
        "    <Folder relative=\"1\" path=\"export\"/>\n"
        "    <Field name=\"label\" enabled=\"1\"/>\n"
        "    <Field name=\"session\" enabled=\"0\"/>\n"
        "    <Field name=\"snapshot\" enabled=\"0\"/>\n"
        "    <Field name=\"timespan\" enabled=\"0\"/>\n"
        "    <Field name=\"revision\" enabled=\"0\"/>\n"
        "    <Field name=\"time\" enabled=\"0\" value=\"T_None\"/>\n"
        "    <Field name=\"date\" enabled=\"0\" value=\"D_None\"/>\n"
        "  </ExportFilename>\n"
        "</ExportPreset>\n"));
}

//==============================================================================
// Programs

/** Runs a shell command line with `environment` ("NAME=value" words, quoted
    by the caller) in front of it. */
ShellRun run (const juce::String& environment, const juce::String& command)
{
    return runInShell ("exec env " + environment + " " + command);
}

juce::String quoted (const juce::String& text)
{
    return "'" + text.replace ("'", "'\\''") + "'";
}

/** Which Ardour runs and on which plug-in. */
struct ArdourInstall
{
    /** Put in front of a command line to run it where this Ardour is. */
    juce::String runner;
    juce::String lua, scanner, libraryDir;
    /** The VST3 bundle the scanner is shown, as Ardour's programs see it. */
    juce::String vst3Bundle;
    /** The plug-ins as built, on the path variables; or, when false, only
        where Ardour itself looks (the system's folders). */
    bool builtPlugins = true;
    /** Each test's folder goes in here: the same path for Ardour and for us. */
    juce::File workFolder;
    /** Ardour's version, as "8.12.0". */
    juce::String version;

    int major() const { return version.getIntValue(); }
    /** The name of Ardour's configuration folder: "ardour8". */
    juce::String configName() const { return "ardour" + juce::String (major()); }
};

/** Debian 13's Ardour in the root session CORIEL_DEBIAN13_SESSION (with the
    shared folder CORIEL_DEBIAN13_SHARED) when those are set; else this
    machine's. */
ArdourInstall makeArdourInstall()
{
    ArdourInstall install;
    const auto session = juce::SystemStats::getEnvironmentVariable ("CORIEL_DEBIAN13_SESSION", {});

    if (session.isEmpty())
    {
        install.lua = CORIEL_ARDOUR_LUA;
        install.scanner = CORIEL_ARDOUR_VST3_SCANNER;
        install.libraryDir = CORIEL_ARDOUR_LIB_DIR;
        install.vst3Bundle = bundleFile().getFullPathName();
        install.workFolder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    }
    else
    {
        // The root's programs are named by its folder as Ardour's package installs them.
        const auto root = juce::File (session).getChildFile ("root");
        const auto inRoot = [&root] (const juce::File& file) { return "/" + file.getRelativePathFrom (root); };
        const auto luas = root.getChildFile ("usr/bin").findChildFiles (juce::File::findFiles, false, "ardour*-lua");
        const auto scanners = root.getChildFile ("usr/lib").findChildFiles (juce::File::findFiles, true, "ardour-vst3-scanner");

        install.runner = quoted (CORIEL_DEBIAN13_ROOT_SCRIPT) + " run " + quoted (session) + " ";
        install.lua = luas.size() == 1 ? inRoot (luas[0]) : juce::String();
        install.scanner = scanners.size() == 1 ? inRoot (scanners[0]) : juce::String();
        install.libraryDir = install.scanner.upToLastOccurrenceOf ("/", false, false);
        install.vst3Bundle = "/usr/lib/vst3/" + pluginName + ".vst3";
        install.builtPlugins = false;
        install.workFolder = juce::SystemStats::getEnvironmentVariable ("CORIEL_DEBIAN13_SHARED", {});
    }

    const auto version = runInShell ("exec " + install.runner + quoted (install.lua) + " --version");
    install.version = version.output.fromFirstOccurrenceOf ("version ", false, false).upToFirstOccurrenceOf ("~", false, false).trim();
    return install;
}

const ArdourInstall& ardourInstall()
{
    static const auto install = makeArdourInstall();
    return install;
}

/** Ardour's programs, each with its library folder in reach, in a home of
    their own: no configuration, cache or plug-in list of the machine's user
    is read or written. */
class Ardour : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (ardourInstall().lua.isNotEmpty() && ardourInstall().scanner.isNotEmpty())
            << "Ardour's headless interpreter or VST3 scanner is missing";
        ASSERT_GT (ardourInstall().major(), 0) << "Ardour's headless interpreter names no version";
        folder = ardourInstall().workFolder.getNonexistentChildFile ("coriel-ardour-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()), {}, false);
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (home().createDirectory());
        writeExportPreset (home().getChildFile (".config"), ardourInstall().configName());

        // Ardour's programs may not see this source tree: they read the scripts from here.
        ASSERT_TRUE (juce::File (CORIEL_ARDOUR_SCRIPT).copyFileTo (renderScript()));
        ASSERT_TRUE (juce::File (CORIEL_ARDOUR_LIST_SCRIPT).copyFileTo (listScript()));
    }

    juce::File renderScript() const { return folder.getChildFile ("ardour-render.lua"); }
    juce::File listScript() const { return folder.getChildFile ("ardour-list.lua"); }

    /** Runs one of Ardour's programs, with our environment() and `more` ("NAME=value" words, quoted). */
    ShellRun runArdour (const juce::String& more, const juce::String& program, const juce::String& arguments) const
    {
        auto result = runInShell ("exec " + ardourInstall().runner + "env " + environment() + more + " " + quoted (program) + " " + arguments);

        if (abortedAsItQuit (result))
        {
            result.output << "\n" << quitAbortNote << " (exit status " << result.exitCode << ")\n";
            result.exitCode = 0;
        }

        return result;
    }

    /** Ardour 8's interpreter cancels its own threads as it quits; one that
        is still loading MIDI name files (MIDNAMLoader) swallows the
        cancellation in a catch-all, and glibc then aborts the process. It
        happens with no plug-in anywhere, in about half of the runs of a
        script that quits within a few seconds of starting, and only after
        the script printed "ok": its work is done, so the run counts as
        ended, with this note in its output. */
    static bool abortedAsItQuit (const ShellRun& run)
    {
        return run.exitCode != 0 && run.output.fromLastOccurrenceOf ("\nok\n", false, false).contains ("FATAL: exception not rethrown");
    }

    static constexpr const char* quitAbortNote = "Ardour aborted as it quit, after the script's work (its MIDNAM loader cancelled)";

    void TearDown() override
    {
        if (! HasFailure())
            folder.deleteRecursively();
        else
            std::cout << "Ardour's files are kept in " << folder.getFullPathName() << "\n";
    }

    juce::File home() const { return folder.getChildFile ("home"); }

    juce::String environment() const
    {
        const auto h = home().getFullPathName();
        const auto& install = ardourInstall();
        auto env = "HOME=" + quoted (h) + " XDG_CONFIG_HOME=" + quoted (h + "/.config") + " XDG_CACHE_HOME=" + quoted (h + "/.cache")
                 + " LD_LIBRARY_PATH=" + quoted (install.libraryDir);

        if (install.builtPlugins)
            env << " VST3_PATH=" << quoted (bundleFile().getParentDirectory().getFullPathName()) << " LV2_PATH=" << quoted (lv2Path());
        else
            env = "-u VST3_PATH -u LV2_PATH " + env;

        return env;
    }

    /** Where Ardour looks for LV2 bundles: the plug-in's and its presets' as
        built, ahead of the system's (the LV2 specifications live there). */
    static juce::String lv2Path()
    {
        return juce::File (CORIEL_LV2_BUNDLE_PATH).getParentDirectory().getFullPathName() + ":"
             + juce::File (CORIEL_LV2_PRESETS_BUNDLE).getParentDirectory().getFullPathName() + ":/usr/lib/lv2";
    }

    /** Ardour's scanner on the bundle, as Ardour runs it on a new plug-in:
        what it learns goes into the plug-in cache Ardour lists from. */
    ShellRun scan() const
    {
        return runArdour ({}, ardourInstall().scanner, "-f -v " + quoted (ardourInstall().vst3Bundle));
    }

    juce::File folder;
};

//==============================================================================
// The scanner

TEST_F (Ardour, ScannerAcceptsTheBundle)
{
    const auto result = scan();
    ASSERT_EQ (result.exitCode, 0) << result.output;

    // What the scanner learnt, as Ardour will list it: the plug-in by name
    // and maker, an effect with stereo in and out and no MIDI.
    const auto caches = home().findChildFiles (juce::File::findFiles, true, "*.v3i");
    ASSERT_EQ (caches.size(), 1) << result.output;
    const auto cache = juce::parseXML (caches[0]);
    ASSERT_NE (cache, nullptr);
    const auto* info = cache->getChildByName ("VST3Info");
    ASSERT_NE (info, nullptr) << cache->toString();
    EXPECT_EQ (info->getStringAttribute ("name"), pluginName);
    EXPECT_EQ (info->getStringAttribute ("vendor"), "TOLV Audio Lab");
    EXPECT_EQ (info->getStringAttribute ("category"), "Fx");
    EXPECT_EQ (info->getIntAttribute ("n_inputs", -1), 2);
    EXPECT_EQ (info->getIntAttribute ("n_outputs", -1), 2);
    EXPECT_EQ (info->getIntAttribute ("n_midi_inputs", -1), 0);
    EXPECT_EQ (info->getIntAttribute ("n_midi_outputs", -1), 0);
}

//==============================================================================
// Rendering through the plug-in

struct Setting
{
    const char* id;   // coriel-render's name for the parameter
    const char* name; // the name a host shows
    const char* text; // the value as typed into a host
};

struct RenderCase
{
    const char* name;
    const char* circuit; // coriel-render's --circuit
    std::vector<Setting> settings;
    // 0: rendered by the instance just inserted (which has the 245F circuit).
    // Otherwise the session is saved, the circuit revision in the plug-in's
    // saved state made this one, and the session reopened to render.
    int savedCircuitRevision = 0;
};

std::ostream& operator<< (std::ostream& out, const RenderCase& c) { return out << c.name; }

/** The normalised value a host sends for `text`, as the plug-in itself reads
    the text: the built bundle, loaded through the framework's VST3 hosting. */
std::map<juce::String, float> normalisedValues (const std::vector<Setting>& settings)
{
    const auto plugin = loadBundle();
    std::map<juce::String, float> values;

    if (plugin == nullptr)
        return values;

    for (const auto& setting : settings)
        for (auto* parameter : plugin->getParameters())
            if (parameter->getName (256) == setting.name)
                values[setting.name] = parameter->getValueForText (setting.text);

    return values;
}

/** Makes the circuit revision in the plug-in state a saved session holds
    `revision`, as a session saved with an instance of that circuit has it.
    Ardour keeps a VST3's state in the plug-in's <chunk>, as base64 of the
    preset stream the plug-in writes; our part of that stream is XML text
    whose root carries circuitRevision="N". One digit for another keeps every
    length in the stream as it was. Returns what went wrong, or nothing. */
juce::String setSavedCircuitRevision (const juce::File& sessionFile, int revision)
{
    auto text = sessionFile.loadFileAsString();
    const auto start = text.indexOf ("<chunk>");
    const auto end = text.indexOf (start, "</chunk>");

    if (start < 0 || end < 0 || text.indexOf (end, "<chunk>") >= 0)
        return "the session does not hold exactly one plug-in state";

    juce::MemoryOutputStream decoded;
    if (! juce::Base64::convertFromBase64 (decoded, text.substring (start + 7, end).trim()))
        return "the plug-in state is not base64";

    juce::MemoryBlock state (decoded.getData(), decoded.getDataSize());
    const std::string key = "circuitRevision=\"";
    auto* bytes = static_cast<char*> (state.getData());
    auto* const stateEnd = bytes + state.getSize();
    auto* found = std::search (bytes, stateEnd, key.begin(), key.end());

    if (found == stateEnd || std::search (found + 1, stateEnd, key.begin(), key.end()) != stateEnd
        || stateEnd - found < (std::ptrdiff_t) key.size() + 2 || found[key.size() + 1] != '"')
        return "the plug-in state does not carry one circuit revision of one digit";

    found[key.size()] = (char) ('0' + revision);
    text = text.replaceSection (start + 7, end - start - 7, juce::Base64::toBase64 (state.getData(), state.getSize()));
    return sessionFile.replaceWithText (text) ? juce::String() : "cannot write " + sessionFile.getFullPathName();
}

/** A session of tests/daw/ardour-render.lua: Ardour records the test signal
    and exports it, dry and through the plug-in. */
class ArdourSession : public Ardour
{
protected:
    juce::File out() const { return folder.getChildFile ("out"); }
    juce::File sessionFolder() const { return folder.getChildFile ("session"); }

    /** One stage of tests/daw/ardour-render.lua, with the case's settings
        as the script sets them ("Name=normalised;" for each). */
    ShellRun runSession (const char* stage, const juce::String& settings) const
    {
        return runArdour (sessionEnvironment + " CORIEL_STAGE=" + stage + " CORIEL_SESSION=" + quoted (sessionFolder().getFullPathName())
                              + " CORIEL_OUT=" + quoted (out().getFullPathName()) + " CORIEL_PLUGIN=" + quoted (pluginName)
                              + " CORIEL_SET=" + quoted (settings) + " CORIEL_EXPORT=" + quoted (exportPresetId),
                          ardourInstall().lua, quoted (renderScript().getFullPathName()));
    }

    // Ardour 7.3's interpreter now and then dies of a corrupted heap ("free():
    // invalid size" and the like, or silently), at any step: it does so with
    // no plug-in loaded at all too; under a debugger, mostly inside Ardour's
    // export graph as an export ends. Of the sessions of the factory-preset
    // test (four exports each), 4 in 24 died so on an idle machine here and
    // 18 in 38 beside a sanitizer run, as CI runs tests two at a time. Such a
    // run is shown and repeated, with what it left behind cleared first, up
    // to ten runs in all: at one death in two, a stage then fails for
    // Ardour's sake about once in a thousand. A script that stopped on one of
    // its own checks is not repeated.
    ShellRun runStage (const char* stage, const juce::String& settings, const std::vector<juce::File>& madeAnew) const
    {
        constexpr int runsAtMost = 10;
        auto result = runSession (stage, settings);
        for (int run = 1; run < runsAtMost && ! result.output.contains ("\nok") && ! result.output.contains ("Error:"); ++run)
        {
            std::cout << "Ardour's session (" << stage << ") ended early; once more. It printed:\n" << result.output << "\n";
            for (const auto& made : madeAnew)
                made.deleteRecursively();
            for (const auto& made : madeAnew)
                if (made != sessionFolder() && ! made.createDirectory())
                    return ShellRun { -1, "cannot make " + made.getFullPathName() };
            result = runSession (stage, settings);
        }
        return result;
    }

    /** An export: the only file in its folder. */
    juce::File exported (const juce::String& name) const
    {
        const auto files = out().getChildFile (name).findChildFiles (juce::File::findFiles, false, "*.wav");
        return files.size() == 1 ? files[0] : juce::File();
    }

    /** More of the script's settings ("NAME=value" words, quoted), for every session run. */
    juce::String sessionEnvironment;

    /** The export `wet` compared with coriel-render's render of the dry
        export through the VST3 bundle with `renderOptions`: as long as the
        dry export, or up to `samplesItMayRunLonger` longer at its end. */
    void expectEqualsCorielRender (const juce::String& wetName, const juce::String& renderOptions, const ShellRun& session,
                                   int samplesItMayRunLonger = 0) const
    {
        // coriel-render on what Ardour recorded, with the same settings.
        const auto dry = exported ("dry");
        ASSERT_TRUE (dry.existsAsFile()) << session.output;
        const auto expectedFile = folder.getChildFile ("expected-" + wetName + ".wav");
        const auto rendered = run ({}, quoted (CORIEL_RENDER_TOOL) + " " + quoted (dry.getFullPathName()) + " " + quoted (expectedFile.getFullPathName())
                                           + renderOptions);
        ASSERT_EQ (rendered.exitCode, 0) << rendered.output;

        const auto input = readWav (dry);
        const auto wet = readWav (exported (wetName));
        const auto expected = readWav (expectedFile);
        ASSERT_EQ (input.getNumChannels(), 2);
        ASSERT_EQ (wet.getNumChannels(), 2);
        ASSERT_EQ (expected.getNumChannels(), 2);
        ASSERT_GT (input.getNumSamples(), 24000) << "less than half a second was recorded";
        ASSERT_GE (wet.getNumSamples(), input.getNumSamples()) << session.output;
        ASSERT_LE (wet.getNumSamples(), input.getNumSamples() + samplesItMayRunLonger) << session.output;
        ASSERT_GE (expected.getNumSamples(), wet.getNumSamples());

        // Equal sample for sample over the whole export, to the bit: the host
        // passes the plug-in's output through untouched at unity gain, so any
        // offset, a parameter not applied or the wrong circuit shows.
        const auto difference = largestDifference (wet, expected);
        EXPECT_EQ (difference.worst, 0.0) << "channel " << difference.channel << ", sample " << difference.at << " of " << wet.getNumSamples()
                                             << "; Ardour: " << wet.getSample (difference.channel, difference.at)
                                             << ", coriel-render: " << expected.getSample (difference.channel, difference.at) << "\n" << session.output;
        EXPECT_GT (largestChange (wet, input), 0.01) << "the plug-in left the signal as it was";

        // And on time: the outputs' sum, the mid, lines up best with the input's
        // own mid with no offset at all, so the latency the plug-in reports (and
        // both hosts compensate) is the one it has.
        const auto lag = bestMidLag (wet, input);
        EXPECT_EQ (lag, 0) << "the export's mid lines up best with the input's " << lag << " samples later";
    }
};

class ArdourRender : public ArdourSession, public testing::WithParamInterface<RenderCase>
{
protected:
    /** Ardour records the test signal (dry) and exports it through the
        plug-in (wet); for a saved circuit revision, through the session
        saved, edited and reopened. `session` gets what Ardour printed. */
    void recordAndExport (const RenderCase& c, const juce::String& settings, ShellRun& session) const
    {
        const auto recorded = runStage (c.savedCircuitRevision == 0 ? "render" : "save", settings,
                                        { out().getChildFile ("dry"), out().getChildFile ("wet"), sessionFolder() });
        ASSERT_EQ (recorded.exitCode, 0) << recorded.output;
        ASSERT_TRUE (recorded.output.contains ("\nok")) << recorded.output;
        session = recorded;

        if (c.savedCircuitRevision != 0)
        {
            const auto edited = setSavedCircuitRevision (sessionFolder().getChildFile ("coriel.ardour"), c.savedCircuitRevision);
            ASSERT_TRUE (edited.isEmpty()) << edited;
            session = runStage ("restore", settings, { out().getChildFile ("wet") });
            ASSERT_EQ (session.exitCode, 0) << session.output;
            ASSERT_TRUE (session.output.contains ("\nok")) << session.output;
            session.output = recorded.output + session.output;
        }
    }

};

TEST_P (ArdourRender, ExportEqualsCorielRender)
{
    const auto& c = GetParam();
    const auto values = normalisedValues (c.settings);
    ASSERT_EQ (values.size(), c.settings.size()) << "the bundle lacks a parameter of this case";

    ASSERT_TRUE (out().getChildFile ("dry").createDirectory());
    ASSERT_TRUE (out().getChildFile ("wet").createDirectory());

    juce::String set, renderSet;
    for (const auto& setting : c.settings)
    {
        set << setting.name << "=" << juce::String (values.at (setting.name), 9) << ";";
        renderSet << " --set " << quoted (juce::String (setting.id) + "=" + setting.text);
    }

    const auto scanned = scan();
    ASSERT_EQ (scanned.exitCode, 0) << scanned.output;

    ShellRun session;
    ASSERT_NO_FATAL_FAILURE (recordAndExport (c, set, session));
    expectEqualsCorielRender ("wet", " --circuit " + juce::String (c.circuit) + renderSet, session);
}

// Non-default settings of each circuit: the 245F circuit of a new instance,
// its headroom switch included, and the original circuit, which only saved
// state selects, through a saved session reopened as a user's older project
// would be. (Loading a VST3 preset instead hangs Ardour 7.3, as
// loadsVst3PresetsWithoutDeadlock below tells; reopening a session hands the
// state over without the lock it holds.)
INSTANTIATE_TEST_SUITE_P (BothCircuits, ArdourRender, testing::Values (
    RenderCase { "Circuit245F", "245f", { { "separation", "Separation", "60" }, { "low", "Low Dimension", "300" },
                                          { "high", "High Dimension", "2500" }, { "gain", "Gain", "6.5" },
                                          { "headroom", "Analog Headroom", "off" } } },
    RenderCase { "OriginalCircuit", "original", { { "width", "Width", "125" }, { "range", "Range", "900" },
                                                  { "gain", "Gain", "3.5" } },
                 1 }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
// The LV2 plug-in, found on Ardour's LV2 path with its factory presets; its
// parameters are LV2 properties, which Ardour shows to no script, so each
// setting comes from a preset loaded as a user loads one, through Ardour's
// own preset interface (which loads LV2 presets through lilv).

/** The manual's table as the build read it: a preset's name and its
    settings, as coriel-render takes them. */
struct FactoryPreset
{
    juce::String name;
    juce::String renderOptions;
};

std::vector<FactoryPreset> factoryPresets()
{
    std::vector<FactoryPreset> presets;

    for (const auto& line : juce::StringArray::fromLines (juce::File (CORIEL_PRESET_TABLE).loadFileAsString()))
    {
        const auto cells = juce::StringArray::fromTokens (line, "\t", {});

        if (cells.isEmpty() || cells[0].isEmpty())
            continue;

        FactoryPreset preset { cells[0], {} };
        for (int n = 1; n < cells.size(); ++n)
            if (cells[n].fromFirstOccurrenceOf ("=", false, false) != "default")
                preset.renderOptions << " --set " << quoted (cells[n]);

        presets.push_back (preset);
    }

    return presets;
}

/** Ardour keeps an LV2's state in Turtle files in the session folder; each
    of ours gets the circuit revision `revision` in the plug-in's own chunk.
    Returns what went wrong, or nothing. */
juce::String setSavedLv2CircuitRevision (const juce::File& sessionFolder, int revision)
{
    int edited = 0;

    for (const auto& file : sessionFolder.findChildFiles (juce::File::findFiles, true, "*.ttl"))
    {
        juce::MemoryBlock state;
        if (! file.loadFileAsData (state) || ! state.toString().contains (":StateString>"))
            continue;

        const auto chunk = hosting::ownChunk (hosting::Format::lv2, state);
        const auto xml = chunk ? juce::AudioProcessor::getXmlFromBinary (chunk->getData(), (int) chunk->getSize()) : nullptr;

        if (xml == nullptr || ! xml->hasAttribute ("circuitRevision"))
            return file.getFullPathName() + " holds no state of the plug-in's with a circuit revision";

        xml->setAttribute ("circuitRevision", revision);
        juce::MemoryBlock changed;
        juce::AudioProcessor::copyXmlToBinary (*xml, changed);
        const auto rewritten = hosting::withOwnChunk (hosting::Format::lv2, state, changed);

        if (! rewritten || ! file.replaceWithData (rewritten->getData(), rewritten->getSize()))
            return "cannot rewrite " + file.getFullPathName();

        ++edited;
    }

    return edited > 0 ? juce::String() : "the session folder holds no LV2 state of the plug-in's";
}

// Ardour lists the plug-in in both formats where it looks for them (the
// VST3 once its scanner has learnt the bundle, as Ardour has it do for a
// bundle new to it), and the LV2's factory presets by their labels.
TEST_F (ArdourSession, FindsThePluginInBothFormatsAndTheLv2Presets)
{
    const auto scanned = scan();
    ASSERT_EQ (scanned.exitCode, 0) << scanned.output;

    const auto listing = runArdour (" CORIEL_SESSION=" + quoted (sessionFolder().getFullPathName()), ardourInstall().lua,
                                    quoted (listScript().getFullPathName()));
    ASSERT_TRUE (listing.output.contains ("\nok")) << listing.output;
    const auto lines = juce::StringArray::fromLines (listing.output);

    const auto vst3Line = "vst3\t" + pluginName + "\t" + ardourInstall().vst3Bundle + "/";
    EXPECT_TRUE (std::any_of (lines.begin(), lines.end(), [&] (const auto& line) { return line.startsWith (vst3Line); })) << listing.output;
    EXPECT_TRUE (lines.contains ("lv2\t" + pluginName + "\t" CORIEL_LV2_URI)) << listing.output;

    for (const auto& preset : factoryPresets())
        EXPECT_TRUE (lines.contains ("lv2 preset\t" + pluginName + "\t" + preset.name)) << preset.name << "\n" << listing.output;
}

/** Ardour 7.3 (Debian 12's) deadlocks loading a VST3 preset: it holds a lock
    of its own while it hands over the state, and the framework's controller
    then calls restartComponent, which takes the same lock. Ardour 7.4 took
    that lock out of the preset load. */
bool loadsVst3PresetsWithoutDeadlock()
{
    const auto parts = juce::StringArray::fromTokens (ardourInstall().version, ".", {});
    return parts[0].getIntValue() > 7 || (parts[0].getIntValue() == 7 && parts[1].getIntValue() >= 4);
}

/** The format as ardour-render.lua's CORIEL_FORMAT names it. */
class ArdourPresets : public ArdourSession, public testing::WithParamInterface<std::string>
{
protected:
    void SetUp() override
    {
        ArdourSession::SetUp();
        sessionEnvironment = " CORIEL_FORMAT=" + juce::String (GetParam());

        if (GetParam() == "VST3" && ! loadsVst3PresetsWithoutDeadlock())
            GTEST_SKIP() << "Ardour " << ardourInstall().version << " deadlocks loading a VST3 preset (fixed in 7.4); "
                         << "Debian 13's Ardour loads them (tests/package/debian13-test.sh)";

        if (GetParam() == "VST3")
        {
            const auto scanned = scan();
            ASSERT_EQ (scanned.exitCode, 0) << scanned.output;
        }
    }
};

// Every factory preset in one session, each picked in turn from Ardour's
// preset interface and exported: each load returns and gives what the
// manual's table states.
TEST_P (ArdourPresets, EachFactoryPresetRendersWhatTheTableStates)
{
    const auto presets = factoryPresets();
    ASSERT_FALSE (presets.empty());

    juce::StringArray labels;
    for (size_t n = 0; n < presets.size(); ++n)
    {
        labels.add (presets[n].name);
        ASSERT_TRUE (out().getChildFile ("wet-" + juce::String (n + 1)).createDirectory());
    }
    ASSERT_TRUE (out().getChildFile ("dry").createDirectory());

    sessionEnvironment << " CORIEL_PRESETS=" << quoted (labels.joinIntoString (";"));
    std::vector<juce::File> madeAnew { out().getChildFile ("dry"), sessionFolder() };
    for (size_t n = 0; n < presets.size(); ++n)
        madeAnew.push_back (out().getChildFile ("wet-" + juce::String (n + 1)));

    const auto session = runStage ("render", {}, madeAnew);
    ASSERT_EQ (session.exitCode, 0) << session.output;
    ASSERT_TRUE (session.output.contains ("\nok")) << session.output;

    for (size_t n = 0; n < presets.size(); ++n)
    {
        SCOPED_TRACE (presets[n].name);
        EXPECT_TRUE (session.output.contains ("preset " + presets[n].name + " loaded"));
        expectEqualsCorielRender ("wet-" + juce::String (n + 1), presets[n].renderOptions, session);
    }
}

INSTANTIATE_TEST_SUITE_P (BothFormats, ArdourPresets, testing::Values (std::string ("VST3"), std::string ("LV2")),
                          [] (const auto& testCase) { return testCase.param; });

// A VST3 preset picked from Ardour's preset interface and an export made,
// over and over, each in a session of its own: every run does its work. How
// many runs Ardour's interpreter aborts as it quits (abortedAsItQuit) is
// measured beside as many runs of a script that inserts no plug-in, and
// reported, not judged: that abort is the host's own.
TEST_F (ArdourSession, RepeatedVst3PresetLoadsAndExportsAllComplete)
{
    if (! loadsVst3PresetsWithoutDeadlock())
        GTEST_SKIP() << "Ardour " << ardourInstall().version << " deadlocks loading a VST3 preset (fixed in 7.4)";

    const auto scanned = scan();
    ASSERT_EQ (scanned.exitCode, 0) << scanned.output;
    const auto presets = factoryPresets();
    ASSERT_FALSE (presets.empty());

    constexpr int runs = 20;
    int quitAborts = 0, quitAbortsWithoutPlugin = 0;

    for (int n = 0; n < runs; ++n)
    {
        out().deleteRecursively();
        sessionFolder().deleteRecursively();
        ASSERT_TRUE (out().getChildFile ("dry").createDirectory());
        ASSERT_TRUE (out().getChildFile ("wet-1").createDirectory());
        const auto& preset = presets[(size_t) n % presets.size()];
        sessionEnvironment = " CORIEL_FORMAT=VST3 CORIEL_PRESETS=" + quoted (preset.name);

        const auto session = runSession ("render", {});
        ASSERT_EQ (session.exitCode, 0) << "run " << n + 1 << " (" << preset.name << ")\n" << session.output;
        ASSERT_TRUE (session.output.contains ("preset " + preset.name + " loaded")) << session.output;
        ASSERT_TRUE (exported ("wet-1").existsAsFile()) << session.output;
        quitAborts += session.output.contains (quitAbortNote) ? 1 : 0;

        sessionFolder().deleteRecursively();
        const auto listing = runArdour (" CORIEL_SESSION=" + quoted (sessionFolder().getFullPathName()), ardourInstall().lua,
                                        quoted (listScript().getFullPathName()));
        ASSERT_EQ (listing.exitCode, 0) << listing.output;
        quitAbortsWithoutPlugin += listing.output.contains (quitAbortNote) ? 1 : 0;
    }

    std::cout << "Ardour " << ardourInstall().version << " aborted as it quit in " << quitAborts << " of " << runs
              << " runs that loaded a VST3 preset and exported, and in " << quitAbortsWithoutPlugin << " of " << runs
              << " that only listed the plug-ins\n";
}

class ArdourLv2 : public ArdourSession
{
protected:
    void SetUp() override
    {
        ArdourSession::SetUp();
        sessionEnvironment = " CORIEL_FORMAT=LV2";
    }
};

// A session saved with the LV2 and a preset loaded reopens to the same
// render; with the circuit revision in its saved state made the original
// circuit's, as an older project has it, it reopens on that circuit.
TEST_F (ArdourLv2, ASavedSessionReopensToTheSameRender)
{
    const auto preset = factoryPresets().back();

    for (const auto revision : { 0, 1 })
    {
        SCOPED_TRACE (revision == 0 ? "as saved" : "saved with the original circuit");
        out().deleteRecursively();
        sessionFolder().deleteRecursively();
        ASSERT_TRUE (out().getChildFile ("dry").createDirectory());
        ASSERT_TRUE (out().getChildFile ("wet").createDirectory());
        sessionEnvironment = " CORIEL_FORMAT=LV2 CORIEL_PRESETS=" + quoted (preset.name);

        const auto saved = runStage ("save", {}, { out().getChildFile ("dry"), out().getChildFile ("wet"), sessionFolder() });
        ASSERT_EQ (saved.exitCode, 0) << saved.output;
        ASSERT_TRUE (saved.output.contains ("\nok")) << saved.output;

        if (revision != 0)
        {
            const auto edited = setSavedLv2CircuitRevision (sessionFolder(), revision);
            ASSERT_TRUE (edited.isEmpty()) << edited;
        }

        auto reopened = runStage ("restore", {}, { out().getChildFile ("wet") });
        ASSERT_EQ (reopened.exitCode, 0) << reopened.output;
        ASSERT_TRUE (reopened.output.contains ("\nok")) << reopened.output;
        reopened.output = saved.output + reopened.output;

        expectEqualsCorielRender ("wet", preset.renderOptions + (revision == 0 ? "" : " --circuit original"), reopened);
    }
}

// Automation of a control port, drawn and played back as a user does it:
// Mono switched on half a second into the recording. The export must carry
// the side up to there and none at all once the side has faded out (the
// switch fades over 15 ms; the latency Ardour compensates).
TEST_F (ArdourLv2, AnAutomatedControlPortFollowsItsAutomation)
{
    constexpr int step = 24000; // 0.5 s at the session's 48 kHz
    sessionEnvironment << " CORIEL_AUTOMATE=" << quoted ("Mono=0>1@0.5");
    ASSERT_TRUE (out().getChildFile ("dry").createDirectory() && out().getChildFile ("wet").createDirectory());

    const auto session = runStage ("render", {}, { out().getChildFile ("dry"), out().getChildFile ("wet"), sessionFolder() });
    ASSERT_EQ (session.exitCode, 0) << session.output;
    ASSERT_TRUE (session.output.contains ("\nok")) << session.output;

    const auto wet = readWav (exported ("wet"));
    ASSERT_EQ (wet.getNumChannels(), 2);
    ASSERT_GT (wet.getNumSamples(), 2 * step) << session.output;

    const auto largestSide = [&wet] (int from, int to) {
        double side = 0.0;
        for (int n = from; n < to; ++n)
            side = std::max (side, std::abs ((double) wet.getSample (0, n) - wet.getSample (1, n)));
        return side;
    };
    EXPECT_GT (largestSide (0, step - 480), 0.01) << "no side before the automation switched Mono on\n" << session.output;
    EXPECT_EQ (largestSide (step + 4800, wet.getNumSamples()), 0.0) << "a side after the automation switched Mono on\n" << session.output;
}

// A session saved with release 0.3.1's LV2 (tests/daw/fixtures), whose
// controls were no ports: its settings are only in the plug-in's saved state,
// and its ports stand at their defaults as it reopens. It must reopen to the
// settings it was saved with.
TEST_F (ArdourLv2, ASessionSavedWithTheFirstLv2ReopensToItsSettings)
{
    const juce::File fixture (CORIEL_LV2_SESSION_FIXTURE);
    const auto presets = factoryPresets();
    const auto preset = std::find_if (presets.begin(), presets.end(), [] (const auto& p) { return p.name == "Spread moved up"; });
    ASSERT_NE (preset, presets.end()) << "the fixture was saved with the factory preset 'Spread moved up'";
    ASSERT_TRUE (fixture.getChildFile ("session").copyDirectoryTo (sessionFolder()));
    ASSERT_TRUE (out().getChildFile ("dry").createDirectory() && out().getChildFile ("wet").createDirectory());
    ASSERT_TRUE (fixture.getChildFile ("dry.wav").copyFileTo (out().getChildFile ("dry/export.wav")));

    const auto reopened = runStage ("restore", {}, { out().getChildFile ("wet") });
    ASSERT_EQ (reopened.exitCode, 0) << reopened.output;
    ASSERT_TRUE (reopened.output.contains ("\nok")) << reopened.output;

    // Ardour 8.12 exports this session, which 7.3 saved, 5 samples longer
    // than 7.3 exported it (dry.wav): the same start, a longer end.
    expectEqualsCorielRender ("wet", preset->renderOptions, reopened, 8);
}

} // namespace
} // namespace coriel::test
