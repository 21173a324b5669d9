// Ardour, a real DAW, on the plug-in: its VST3 scanner must accept the
// bundle, and headless sessions (tests/hosts/ardour-render.lua) that play a
// recorded test signal through the plug-in must export exactly what
// coriel-render makes of the same signal with the same settings. That proves
// a real host finds the plug-in, sets its parameters and compensates the
// latency it reports, and, through saved sessions reopened, that it hands
// the plug-in its saved state back.
//
// Two Ardours run these tests: Debian 12's (7.3), this machine's own, on the
// plug-in as built; and Debian 13's (8.12), in a root where the package is
// installed (tests/package/debian13-test.sh), on the plug-in where the
// package put it. coriel-render is always this build's.
//
// Every session the tests check is made by two runs of the interpreter, one
// that records and does each test's job in turn, and one that reopens the
// sessions it saved (ArdourSessions below); each test then holds its own
// job's exports to coriel-render's render. Under ctest the two runs are a
// test of their own, whose folder the others read (tests/hosts/CMakeLists.txt).

#include "ArdourHarness.h"
#include "RenderComparison.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>

namespace coriel::test
{
namespace
{
using namespace ardour;

//==============================================================================
// What the sessions do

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

// Non-default settings of each circuit: the 245F circuit of a new instance,
// its headroom switch included, and the original circuit, which only saved
// state selects, through a saved session reopened as a user's older project
// would be (a VST3 preset cannot carry it in Ardour 7.3: the README's
// "Presets in Debian 12's Ardour").
const std::vector<RenderCase> renderCases {
    { "Circuit245F", "245f", { { "separation", "Separation", "60" }, { "low", "Low Dimension", "300" },
                               { "high", "High Dimension", "2500" }, { "gain", "Gain", "6.5" },
                               { "headroom", "Analog Headroom", "off" } } },
    { "OriginalCircuit", "original", { { "width", "Width", "125" }, { "range", "Range", "900" }, { "gain", "Gain", "3.5" } }, 1 },
};

const RenderCase& originalCircuitCase() { return renderCases.back(); }

/** ardour-render.lua's settings for a case: "Name=normalised;" for each. */
juce::String scriptSettings (const RenderCase& c)
{
    std::map<juce::String, juce::String> texts;
    for (const auto& setting : c.settings)
        texts[setting.name] = setting.text;

    const auto values = normalisedValues (texts);
    juce::String set;
    for (const auto& [name, value] : values)
        set << name << "=" << juce::String (value, 9) << ";";
    return values.size() == c.settings.size() ? set : "the bundle lacks a parameter of " + juce::String (c.name);
}

juce::String presetsJob (const std::string& format) { return "presets-" + juce::String (format); }

/** The automated control port: Mono switched on half a second into the recording. */
constexpr int automationStep = 24000; // at the session's 48 kHz

/** The LV2 saved with a preset, reopened as saved and with the original circuit's revision. */
const juce::String lv2Saved = "lv2-saved", lv2AsSaved = "lv2-as-saved", lv2OriginalCircuit = "lv2-original-circuit";
/** Sessions whose saved state of the plug-in was damaged, reopened: the
    original circuit's case (the VST3) and the LV2 saved with a preset, made
    the original circuit's before the damage, so that a state taken after all
    would show. */
const juce::String vst3Damaged = "vst3-damaged", lv2Damaged = "lv2-damaged";
/** The session 0.3.1's LV2 saved, reopened. */
const juce::String firstLv2 = "first-lv2";

std::vector<Job> recordJobs (const juce::String& version)
{
    const auto presets = factoryPresets();
    juce::StringArray labels;
    for (const auto& preset : presets)
        labels.add (preset.name);

    std::vector<Job> jobs { { "list", "plugins", {} } };
    for (const auto& c : renderCases)
        jobs.push_back ({ c.savedCircuitRevision == 0 ? "render" : "save", c.name, { { "set", scriptSettings (c) } } });

    for (const std::string format : { "VST3", "LV2" })
        if (format == "LV2" || loadsVst3Presets (version))
            jobs.push_back ({ "render", presetsJob (format), { { "format", format }, { "presets", labels.joinIntoString (";") } } });

    jobs.push_back ({ "render", "automated", { { "format", "LV2" }, { "automate", "Mono=0>1@0.5" } } });
    if (! presets.empty())
        jobs.push_back ({ "save", lv2Saved, { { "format", "LV2" }, { "presets", presets.back().name } } });
    return jobs;
}

//==============================================================================
// The sessions, made once

/** What the shared runs left: the exports in out/, what Ardour printed, and
    what went wrong preparing a reopened session. Kept in results.xml, so
    that other processes (ctest's) read them. */
struct SharedSessions
{
    juce::File folder;
    juce::String problem, version, vst3Bundle;
    ShellRun scanned;
    SessionRun recorded, reopened;
    std::map<juce::String, juce::String> editProblems;

    juce::File out() const { return folder.getChildFile ("out"); }
    juce::File exported (const juce::String& job) const { return exportIn (out().getChildFile (job)); }
    juce::File dry() const { return exported ("dry"); }
    juce::File recordedSession() const { return folder.getChildFile ("session"); }
    /** A copy of a session to reopen, in a folder of the job's own. */
    juce::File copyFor (const juce::String& job) const { return folder.getChildFile (job + "/session"); }
    juce::File resultsFile() const { return folder.getChildFile ("results.xml"); }

    /** What Ardour printed of a job, with how many runs its stage took. */
    juce::String log (const SessionRun& run, const juce::String& job) const
    {
        return "(its stage took " + run.runsMade() + ")\n" + run.outputOf (job);
    }
};

void addRun (juce::XmlElement& results, const juce::String& name, const ShellRun& shell, int runs)
{
    auto* run = results.createNewChildElement (name);
    run->setAttribute ("exitCode", shell.exitCode);
    run->setAttribute ("runs", runs);
    run->addTextElement (shell.output);
}

SessionRun readRun (const juce::XmlElement& results, const juce::String& name)
{
    const auto* run = results.getChildByName (name);
    return run == nullptr ? SessionRun {} : SessionRun { { run->getIntAttribute ("exitCode", -1), run->getAllSubText() }, run->getIntAttribute ("runs") };
}

void save (const SharedSessions& s)
{
    juce::XmlElement results ("ArdourSessions");
    results.setAttribute ("problem", s.problem);
    results.setAttribute ("version", s.version);
    results.setAttribute ("vst3Bundle", s.vst3Bundle);
    addRun (results, "scanned", s.scanned, 1);
    addRun (results, "recorded", s.recorded.shell, s.recorded.runs);
    addRun (results, "reopened", s.reopened.shell, s.reopened.runs);
    for (const auto& [job, problem] : s.editProblems)
        results.createNewChildElement ("edit")->setAttribute (job, problem);
    results.writeTo (s.resultsFile());
}

std::optional<SharedSessions> load (const juce::File& folder)
{
    SharedSessions s;
    s.folder = folder;
    const auto results = juce::parseXML (s.resultsFile());
    if (results == nullptr)
        return std::nullopt;

    s.problem = results->getStringAttribute ("problem");
    s.version = results->getStringAttribute ("version");
    s.vst3Bundle = results->getStringAttribute ("vst3Bundle");
    s.scanned = readRun (*results, "scanned").shell;
    s.recorded = readRun (*results, "recorded");
    s.reopened = readRun (*results, "reopened");
    for (const auto* edit : results->getChildWithTagNameIterator ("edit"))
        s.editProblems[edit->getAttributeName (0)] = edit->getAttributeValue (0);
    return s;
}

/** Copies the recorded session for `job` and sets the circuit revision in
    the plug-in's state the snapshot holds, then damages that state if asked;
    returns the reopen job. */
Job editedCopy (SharedSessions& s, const juce::String& job, const juce::String& snapshot, int revision, bool damaged = false)
{
    const auto copy = s.copyFor (job);
    if (! copy.getParentDirectory().createDirectory() || ! s.recordedSession().copyDirectoryTo (copy))
        s.editProblems[job] = "cannot copy the session to " + copy.getFullPathName();
    else
        s.editProblems[job] = setSavedCircuitRevision (copy, snapshot, revision);

    if (damaged && s.editProblems[job].isEmpty())
        s.editProblems[job] = damageSavedState (copy, snapshot);

    return { "reopen", job, { { "session", copy.getFullPathName() }, { "snapshot", snapshot } } };
}

std::vector<Job> reopenJobs (SharedSessions& s)
{
    std::vector<Job> jobs;

    if (s.recorded.ranToTheEnd())
    {
        for (const auto& c : renderCases)
            if (c.savedCircuitRevision != 0)
                jobs.push_back (editedCopy (s, c.name, c.name, c.savedCircuitRevision));

        jobs.push_back ({ "reopen", lv2AsSaved, { { "session", s.recordedSession().getFullPathName() }, { "snapshot", lv2Saved } } });
        jobs.push_back (editedCopy (s, lv2OriginalCircuit, lv2Saved, 1));
        jobs.push_back (editedCopy (s, vst3Damaged, originalCircuitCase().name, 1, true));
        jobs.push_back (editedCopy (s, lv2Damaged, lv2Saved, 1, true));
    }

    // A session saved with release 0.3.1's LV2 (tests/hosts/fixtures), with
    // the recording it was saved with.
    const juce::File fixture (CORIEL_LV2_SESSION_FIXTURE);
    const auto dry = s.out().getChildFile (firstLv2 + "-dry/export.wav");
    if (! s.copyFor (firstLv2).getParentDirectory().createDirectory() || ! fixture.getChildFile ("session").copyDirectoryTo (s.copyFor (firstLv2))
        || ! dry.getParentDirectory().createDirectory() || ! fixture.getChildFile ("dry.wav").copyFileTo (dry))
        s.editProblems[firstLv2] = "cannot copy " + fixture.getFullPathName();
    jobs.push_back ({ "reopen", firstLv2, { { "session", s.copyFor (firstLv2).getFullPathName() }, { "snapshot", "coriel" } } });

    std::erase_if (jobs, [&s] (const Job& job) { return s.editProblems.count (job.name) > 0 && s.editProblems[job.name].isNotEmpty(); });
    return jobs;
}

SharedSessions make (const juce::File& folder)
{
    SharedSessions s;
    s.folder = folder;
    s.folder.deleteRecursively();
    const Workspace workspace (s.folder);
    s.problem = workspace.problem;

    if (s.problem.isEmpty())
    {
        s.version = install().version;
        s.vst3Bundle = install().vst3Bundle;
        s.scanned = workspace.scan();
        s.recorded = runStage (workspace, "record", recordJobs (s.version), s.recordedSession(), s.out());
        s.reopened = runStage (workspace, "reopen", reopenJobs (s), s.recordedSession(), s.out());
    }

    save (s);
    return s;
}

/** Where the shared sessions are made: CORIEL_ARDOUR_SESSIONS (ctest's),
    else a new folder beside Ardour's other work, removed when every test
    passed. */
juce::File sharedFolder()
{
    const auto given = juce::SystemStats::getEnvironmentVariable ("CORIEL_ARDOUR_SESSIONS", {});
    return given.isNotEmpty() ? juce::File (given)
                              : newWorkFolder ("coriel-ardour-sessions");
}

bool madeInThisProcess = false;

/** The shared sessions: read from a folder an earlier process made them in,
    when `mayReadEarlier` and there is one; otherwise made now, once. */
const SharedSessions& sharedSessions (bool mayReadEarlier = true)
{
    static std::optional<SharedSessions> sessions;

    if (! sessions)
    {
        const auto given = juce::SystemStats::getEnvironmentVariable ("CORIEL_ARDOUR_SESSIONS", {});
        if (mayReadEarlier && given.isNotEmpty())
            sessions = load (juce::File (given));

        if (! sessions)
        {
            sessions = make (sharedFolder());
            madeInThisProcess = true;
        }
    }

    return *sessions;
}

/** Removes the shared sessions' folder at the end, when every test passed
    and the folder is none that ctest's other processes read. */
class SharedSessionsCleanUp : public testing::Environment
{
public:
    void TearDown() override
    {
        if (! madeInThisProcess || juce::SystemStats::getEnvironmentVariable ("CORIEL_ARDOUR_SESSIONS", {}).isNotEmpty())
            return;

        if (testing::UnitTest::GetInstance()->Passed())
            sharedSessions().folder.deleteRecursively();
        else
            std::cout << "Ardour's shared sessions are kept in " << sharedSessions().folder.getFullPathName() << "\n";
    }
};

[[maybe_unused]] const auto* const cleanUp = testing::AddGlobalTestEnvironment (new SharedSessionsCleanUp);

//==============================================================================
// The runs themselves: each must reach its end, so that every job's result
// is there for its test. Under ctest this is the set-up the others need.

TEST (ArdourSessions, EachRunReachesItsEnd)
{
    const auto& s = sharedSessions (false);
    ASSERT_TRUE (s.problem.isEmpty()) << s.problem;
    std::cout << "Ardour " << s.version << ": recording took " << s.recorded.runsMade() << ", reopening " << s.reopened.runsMade() << "\n";
    EXPECT_TRUE (s.recorded.ranToTheEnd()) << s.recorded.shell.output;
    EXPECT_TRUE (s.reopened.ranToTheEnd()) << s.reopened.shell.output;
}

class ArdourShared : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (s.problem.isEmpty()) << s.problem;
    }

    /** A recorded job's export held to coriel-render's render of the recording. */
    void expectRecordedJob (const juce::String& job, const juce::String& exportName, const juce::String& renderOptions) const
    {
        expectEqualsCorielRender (s.dry(), s.exported (exportName), s.folder.getChildFile ("expected-" + exportName + ".wav"), renderOptions,
                                  s.log (s.recorded, job));
    }

    /** A reopened job's export held to coriel-render's render of `dry`. */
    void expectReopenedJob (const juce::String& job, const juce::File& dry, const juce::String& renderOptions, int samplesItMayRunLonger = 0) const
    {
        const auto edit = s.editProblems.find (job);
        ASSERT_TRUE (edit == s.editProblems.end() || edit->second.isEmpty()) << edit->second;
        ASSERT_TRUE (s.reopened.done (job)) << s.log (s.reopened, job);
        expectEqualsCorielRender (dry, s.exported (job), s.folder.getChildFile ("expected-" + job + ".wav"), renderOptions,
                                  s.log (s.reopened, job), samplesItMayRunLonger);
    }

    const SharedSessions& s = sharedSessions();
};

//==============================================================================
// The scanner, in a folder of its own

class Ardour : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (workspace.problem.isEmpty()) << workspace.problem; }

    void TearDown() override
    {
        if (! HasFailure())
            workspace.folder.deleteRecursively();
        else
            std::cout << "Ardour's files are kept in " << workspace.folder.getFullPathName() << "\n";
    }

    const Workspace workspace { newWorkFolder ("coriel-ardour") };
};

TEST_F (Ardour, ScannerAcceptsTheBundle)
{
    const auto result = workspace.scan();
    ASSERT_EQ (result.exitCode, 0) << result.output;

    // What the scanner learnt, as Ardour will list it: the plug-in by name
    // and maker, an effect with stereo in and out and no MIDI.
    const auto caches = workspace.home().findChildFiles (juce::File::findFiles, true, "*.v3i");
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
// Rendering through the VST3, each circuit

class ArdourRender : public ArdourShared, public testing::WithParamInterface<RenderCase>
{
};

TEST_P (ArdourRender, ExportEqualsCorielRender)
{
    const auto& c = GetParam();
    ASSERT_EQ (s.scanned.exitCode, 0) << s.scanned.output;
    ASSERT_TRUE (s.recorded.done (c.name)) << s.log (s.recorded, c.name);

    juce::String renderSet = " --circuit " + juce::String (c.circuit);
    for (const auto& setting : c.settings)
        renderSet << " --set " << quoted (juce::String (setting.id) + "=" + setting.text);

    if (c.savedCircuitRevision == 0)
        expectRecordedJob (c.name, c.name, renderSet);
    else
        expectReopenedJob (c.name, s.dry(), renderSet);
}

INSTANTIATE_TEST_SUITE_P (BothCircuits, ArdourRender, testing::ValuesIn (renderCases),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
// The LV2 plug-in, found on Ardour's LV2 path with its factory presets; its
// parameters are LV2 properties, which Ardour shows to no script, so each
// setting comes from a preset loaded as a user loads one, through Ardour's
// own preset interface (which loads LV2 presets through lilv).

class ArdourSession : public ArdourShared
{
};

// Ardour lists the plug-in in both formats where it looks for them (the
// VST3 once its scanner has learnt the bundle, as Ardour has it do for a
// bundle new to it), and the LV2's factory presets by their labels.
TEST_F (ArdourSession, FindsThePluginInBothFormatsAndTheLv2Presets)
{
    ASSERT_EQ (s.scanned.exitCode, 0) << s.scanned.output;
    const auto listing = s.log (s.recorded, "plugins");
    ASSERT_TRUE (s.recorded.done ("plugins")) << listing;
    const auto lines = juce::StringArray::fromLines (listing);

    const auto vst3Line = "vst3\t" + pluginName + "\t" + s.vst3Bundle + "/";
    EXPECT_TRUE (std::any_of (lines.begin(), lines.end(), [&] (const auto& line) { return line.startsWith (vst3Line); })) << listing;
    EXPECT_TRUE (lines.contains ("lv2\t" + pluginName + "\t" CORIEL_LV2_URI)) << listing;

    for (const auto& preset : factoryPresets())
        EXPECT_TRUE (lines.contains ("lv2 preset\t" + pluginName + "\t" + preset.name)) << preset.name << "\n" << listing;
}

/** The format as ardour-render.lua's format field names it. */
class ArdourPresets : public ArdourShared, public testing::WithParamInterface<std::string>
{
};

// Every factory preset in one instance, each picked in turn from Ardour's
// preset interface and exported: each load returns and gives what the
// manual's table states.
TEST_P (ArdourPresets, EachFactoryPresetRendersWhatTheTableStates)
{
    if (GetParam() == "VST3" && ! loadsVst3Presets (s.version))
        GTEST_SKIP() << "Ardour " << s.version << " hangs loading a VST3 preset (the README's \"Presets in Debian 12's Ardour\"); "
                     << "Debian 13's Ardour loads them (tests/package/debian13-test.sh)";

    const auto presets = factoryPresets();
    ASSERT_FALSE (presets.empty());
    const auto job = presetsJob (GetParam());
    ASSERT_EQ (s.scanned.exitCode, 0) << s.scanned.output;
    ASSERT_TRUE (s.recorded.done (job)) << s.log (s.recorded, job);

    for (size_t n = 0; n < presets.size(); ++n)
    {
        SCOPED_TRACE (presets[n].name);
        EXPECT_TRUE (s.recorded.outputOf (job).contains ("preset " + presets[n].name + " loaded"));
        expectRecordedJob (job, job + "-" + juce::String (n + 1), presets[n].renderOptions);
    }
}

INSTANTIATE_TEST_SUITE_P (BothFormats, ArdourPresets, testing::Values (std::string ("VST3"), std::string ("LV2")),
                          [] (const auto& testCase) { return testCase.param; });

class ArdourLv2 : public ArdourShared
{
};

// A session saved with the LV2 and a preset loaded reopens to the same
// render; with the circuit revision in its saved state made the original
// circuit's, as an older project has it, it reopens on that circuit.
TEST_F (ArdourLv2, ASavedSessionReopensToTheSameRender)
{
    const auto preset = factoryPresets().back();
    ASSERT_TRUE (s.recorded.done (lv2Saved)) << s.log (s.recorded, lv2Saved);
    ASSERT_TRUE (s.recorded.outputOf (lv2Saved).contains ("preset " + preset.name + " loaded")) << s.log (s.recorded, lv2Saved);

    {
        SCOPED_TRACE ("as saved");
        expectReopenedJob (lv2AsSaved, s.dry(), preset.renderOptions);
    }
    {
        SCOPED_TRACE ("saved with the original circuit");
        expectReopenedJob (lv2OriginalCircuit, s.dry(), preset.renderOptions + " --circuit original");
    }
}

// A session whose saved state of the plug-in was damaged opens with the
// plug-in present and working, and Ardour goes on: the state is ignored, so
// the VST3 renders as a new instance does (its settings were in the state
// alone) and the LV2 takes the control ports' values Ardour kept in the
// session, on the 245F circuit that the damaged state asked to leave.
TEST_F (ArdourSession, ASessionWithADamagedSavedStateOpensAndRenders)
{
    ASSERT_TRUE (s.recorded.done (originalCircuitCase().name)) << s.log (s.recorded, originalCircuitCase().name);
    ASSERT_TRUE (s.recorded.done (lv2Saved)) << s.log (s.recorded, lv2Saved);
    {
        SCOPED_TRACE ("VST3");
        expectReopenedJob (vst3Damaged, s.dry(), " --circuit 245f");
    }
    {
        SCOPED_TRACE ("LV2");
        expectReopenedJob (lv2Damaged, s.dry(), factoryPresets().back().renderOptions + " --circuit 245f");
    }
}

// Automation of a control port, drawn and played back as a user does it:
// Mono switched on half a second into the recording. The export must carry
// the side up to there and none at all once the side has faded out (the
// switch fades over 15 ms; the latency Ardour compensates).
TEST_F (ArdourLv2, AnAutomatedControlPortFollowsItsAutomation)
{
    const auto log = s.log (s.recorded, "automated");
    ASSERT_TRUE (s.recorded.done ("automated")) << log;

    const auto wet = readWav (s.exported ("automated"));
    ASSERT_EQ (wet.getNumChannels(), 2);
    ASSERT_GT (wet.getNumSamples(), 2 * automationStep) << log;

    const auto largestSide = [&wet] (int from, int to)
    {
        double side = 0.0;
        for (int n = from; n < to; ++n)
            side = std::max (side, std::abs ((double) wet.getSample (0, n) - wet.getSample (1, n)));
        return side;
    };
    EXPECT_GT (largestSide (0, automationStep - 480), 0.01) << "no side before the automation switched Mono on\n" << log;
    EXPECT_EQ (largestSide (automationStep + 4800, wet.getNumSamples()), 0.0) << "a side after the automation switched Mono on\n" << log;
}

// A session saved with release 0.3.1's LV2 (tests/hosts/fixtures), whose
// controls were no ports: its settings are only in the plug-in's saved state,
// and its ports stand at their defaults as it reopens. It must reopen to the
// settings it was saved with.
TEST_F (ArdourLv2, ASessionSavedWithTheFirstLv2ReopensToItsSettings)
{
    const auto presets = factoryPresets();
    const auto preset = std::find_if (presets.begin(), presets.end(), [] (const auto& p) { return p.name == "Spread moved up"; });
    ASSERT_NE (preset, presets.end()) << "the fixture was saved with the factory preset 'Spread moved up'";

    // Ardour 8.12 exports this session, which 7.3 saved, 5 samples longer
    // than 7.3 exported it (dry.wav): the same start, a longer end.
    expectReopenedJob (firstLv2, exportIn (s.out().getChildFile (firstLv2 + "-dry")), preset->renderOptions, 8);
}

// A VST3 preset picked from Ardour's preset interface and an export made,
// over and over, each in a session of its own: every run does its work. How
// many runs Ardour's interpreter aborts as it quits (quitAbortNote) is
// measured beside as many runs of a script that inserts no plug-in, and
// reported, not judged: that abort is the host's own. Each run is the
// point, so none is made again.
TEST_F (ArdourSession, RepeatedVst3PresetLoadsAndExportsAllComplete)
{
    if (! loadsVst3Presets (s.version))
        GTEST_SKIP() << "Ardour " << s.version << " hangs loading a VST3 preset (the README's \"Presets in Debian 12's Ardour\")";

    const Workspace workspace (newWorkFolder ("coriel-ardour"));
    ASSERT_TRUE (workspace.problem.isEmpty()) << workspace.problem;
    const auto scanned = workspace.scan();
    ASSERT_EQ (scanned.exitCode, 0) << scanned.output;
    const auto presets = factoryPresets();
    ASSERT_FALSE (presets.empty());

    constexpr int runs = 20;
    int quitAborts = 0, quitAbortsWithoutPlugin = 0;
    const auto out = workspace.folder.getChildFile ("out");
    const auto session = workspace.folder.getChildFile ("session");

    for (int n = 0; n < runs; ++n)
    {
        out.deleteRecursively();
        session.deleteRecursively();
        const auto& preset = presets[(size_t) n % presets.size()];

        const auto rendered = runStage (workspace, "record", { { "render", "wet", { { "presets", preset.name } } } }, session, out, 1);
        ASSERT_EQ (rendered.shell.exitCode, 0) << "run " << n + 1 << " (" << preset.name << ")\n" << rendered.shell.output;
        ASSERT_TRUE (rendered.done ("wet")) << rendered.shell.output;
        ASSERT_TRUE (rendered.shell.output.contains ("preset " + preset.name + " loaded")) << rendered.shell.output;
        ASSERT_TRUE (exportIn (out.getChildFile ("wet-1")).existsAsFile()) << rendered.shell.output;
        quitAborts += rendered.shell.output.contains (quitAbortNote) ? 1 : 0;

        session.deleteRecursively();
        const auto listing = workspace.listPlugins (session);
        ASSERT_EQ (listing.exitCode, 0) << listing.output;
        quitAbortsWithoutPlugin += listing.output.contains (quitAbortNote) ? 1 : 0;
    }

    std::cout << "Ardour " << install().version << " aborted as it quit in " << quitAborts << " of " << runs
              << " runs that loaded a VST3 preset and exported, and in " << quitAbortsWithoutPlugin << " of " << runs
              << " that only listed the plug-ins\n";
    workspace.folder.deleteRecursively();
}

} // namespace
} // namespace coriel::test
