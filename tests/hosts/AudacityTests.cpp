// Audacity, the audio editor a new Linux user opens first, on the LV2: Debian
// builds it without VST3, so the LV2 is the only way in. Its plug-in scan
// must register the plug-in as valid, and the effect applied through
// Audacity's scripting pipe (mod-script-pipe), with non-default control
// values and with each factory preset, must export exactly what coriel-render
// makes of the same audio through the VST3 with the same settings, latency
// kept: Audacity does not compensate an LV2's latency, so its export starts
// late by it and loses as much of the tail.
//
// Two Audacities run these tests: Debian 12's (3.2.4), this machine's own, on
// the plug-in as built; and Debian 13's (3.7.3), in a root where the package
// is installed (tests/package/debian13-test.sh), on the plug-in and presets
// where the package put them. coriel-render is always this build's.
//
// Audacity sets an LV2 effect's control ports and nothing else: a user preset
// written into its settings, or one of the plug-in's LV2 presets, reaches the
// plug-in as port values alone (the README's host table says more).

#include "ShellCommand.h"
#include "RenderComparison.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace coriel::test
{
namespace
{

/** Which Audacity runs, on which plug-in, and where it meets the tests. */
struct AudacityInstall
{
    /** Put in front of a command line to run it where this Audacity is. */
    juce::String runner;
    /** The plug-in as built, on LV2_PATH; or, when false, only where
        Audacity itself looks (the system's folders, where the package put it). */
    bool builtPlugin = true;
    /** Each test's folder goes in here: the same path for Audacity and for us. */
    juce::File workFolder;
    /** Audacity's /tmp, where its scripting pipes are, as seen from here. */
    juce::File tmp;
};

/** Debian 13's Audacity in the root session CORIEL_DEBIAN13_SESSION (with
    the shared folder CORIEL_DEBIAN13_SHARED) when those are set; else this
    machine's. */
AudacityInstall makeAudacityInstall()
{
    const auto session = juce::SystemStats::getEnvironmentVariable ("CORIEL_DEBIAN13_SESSION", {});

    if (session.isEmpty())
        return { {}, true, juce::File::getSpecialLocation (juce::File::tempDirectory), juce::File ("/tmp") };

    return { quoted (CORIEL_DEBIAN13_ROOT_SCRIPT) + " run " + quoted (session) + " ", false,
             juce::File (juce::SystemStats::getEnvironmentVariable ("CORIEL_DEBIAN13_SHARED", {})),
             juce::File (session).getChildFile ("root/tmp") };
}

const AudacityInstall& audacityInstall()
{
    static const auto install = makeAudacityInstall();
    return install;
}

/** Audacity in a home of its own; the plug-in as built has its bundles alone
    on Audacity's LV2 path (it adds the system's folders itself). */
class AudacityHome
{
public:
    explicit AudacityHome (const juce::File& folderIn) : folder (folderIn)
    {
        if (! audacityInstall().builtPlugin)
            return;

        lv2Path().createDirectory();
        juce::File (CORIEL_LV2_BUNDLE_PATH).createSymbolicLink (lv2Path().getChildFile ("plugin.lv2"), true);
        juce::File (CORIEL_LV2_PRESETS_BUNDLE).createSymbolicLink (lv2Path().getChildFile ("presets.lv2"), true);
    }

    juce::File config() const { return folder.getChildFile ("home/.config/audacity"); }
    juce::File lv2Path() const { return folder.getChildFile ("lv2"); }

    /** Starts Audacity. On this machine it uses the tests' display, and its
        JACK client must not meet what a JACK server left in the machine's
        shared memory, which crashes it at start-up: as root, it gets a
        /dev/shm of its own. A root session has a /dev/shm of its own, and
        its private /tmp hides the tests' display: Audacity gets an Xvfb of
        its own there, on the first display number free. The root shares
        the machine's network namespace, where an X server would also listen
        on an abstract socket named by its number: this one listens only on
        its socket file in the session's /tmp, so that no program of the
        machine's (a framework falling back to display :0 when DISPLAY is
        unset) reaches it and loses it when the session ends. */
    bool start()
    {
        const auto& install = audacityInstall();
        auto environment = "HOME=" + quoted (folder.getChildFile ("home").getFullPathName());
        if (install.builtPlugin)
            environment << " LV2_PATH=" << quoted (lv2Path().getFullPathName());
        else
            environment = "-u LV2_PATH " + environment;

        const auto onThisMachine = install.runner.isEmpty();
        const auto ownShm = onThisMachine && geteuid() == 0
                              ? juce::String ("unshare --mount --propagation private sh -c 'mount -t tmpfs tmpfs /dev/shm && exec \"$0\"' ")
                              : juce::String();
        const auto ownDisplay = onThisMachine ? juce::String() : "sh -c " + quoted (ownXvfb) + " " + quoted (displayFile().getFullPathName()) + " ";
        displayFile().deleteFile();

        const auto command = "exec " + install.runner + ownDisplay + "env " + environment + " " + ownShm + "audacity >"
                           + quoted (log().getFullPathName()) + " 2>&1";

        pid = fork();
        if (pid == 0)
        {
            setsid();
            execl ("/bin/sh", "sh", "-c", command.toRawUTF8(), (char*) nullptr);
            _exit (127);
        }

        return pid > 0;
    }

    /** Ends Audacity (its scripting has no quit), its whole process group. */
    void stop()
    {
        if (pid <= 0)
            return;

        kill (-pid, SIGTERM);
        for (int i = 0; i < 50 && waitpid (pid, nullptr, WNOHANG) == 0; ++i)
            juce::Thread::sleep (100);
        kill (-pid, SIGKILL);
        waitpid (pid, nullptr, 0);
        pid = -1;
    }

    bool running() const { return pid > 0 && waitpid (pid, nullptr, WNOHANG) == 0; }

    juce::File log() const { return folder.getChildFile ("audacity.log"); }

    ~AudacityHome() { stop(); }

private:
    /** Runs "$@" on an Xvfb started first, whose display number it writes
        into the file "$0" once it takes connections. */
    static constexpr const char* ownXvfb = "Xvfb -displayfd 3 -nolisten tcp -nolisten local -screen 0 1280x1024x24 3>\"$0\" &"
                                           " while [ ! -s \"$0\" ] && kill -0 $! 2>/dev/null; do sleep 0.1; done;"
                                           " DISPLAY=:$(cat \"$0\") exec \"$@\"";

    juce::File displayFile() const { return folder.getChildFile ("display"); }

    juce::File folder;
    pid_t pid = -1;
};

/** The two named pipes of mod-script-pipe: a command goes in, its answer
    comes back as lines up to an empty one. One scripted Audacity per user. */
class ScriptPipe
{
public:
    static juce::File toAudacity() { return audacityInstall().tmp.getChildFile ("audacity_script_pipe.to." + juce::String ((int) getuid())); }
    static juce::File fromAudacity() { return audacityInstall().tmp.getChildFile ("audacity_script_pipe.from." + juce::String ((int) getuid())); }

    /** Opens the pipes once Audacity has made them, and waits until it
        answers, within `seconds`. A command that arrives while Audacity is
        still starting goes unanswered: a harmless one is sent until one is. */
    bool open (int seconds)
    {
        for (int i = 0; i < seconds * 10 && ! (toAudacity().exists() && fromAudacity().exists()); ++i)
            juce::Thread::sleep (100);

        writeEnd = ::open (toAudacity().getFullPathName().toRawUTF8(), O_WRONLY);
        readEnd = ::open (fromAudacity().getFullPathName().toRawUTF8(), O_RDONLY);

        for (int tries = 0; writeEnd >= 0 && readEnd >= 0 && tries < seconds / 2; ++tries)
        {
            if (send ("SelectNone:", 2).contains ("BatchCommand finished: OK"))
            {
                while (! read (1).isEmpty()) {} // an answer to an earlier try
                return true;
            }
        }

        return false;
    }

    /** Audacity's answer to `command`, or what was read before `seconds` ran out. */
    juce::String send (const juce::String& command, int seconds = 120)
    {
        const auto line = command + "\n";
        if (write (writeEnd, line.toRawUTF8(), line.getNumBytesAsUTF8()) < 0)
            return "(the pipe is closed)";

        juce::String answer;
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) seconds * 1000;

        while (! answer.endsWith ("\n\n") && juce::Time::getMillisecondCounter() < deadline)
            answer += read (1);

        return answer;
    }

    /** What arrives within `seconds`, up to a read's worth. */
    juce::String read (int seconds)
    {
        pollfd wait { readEnd, POLLIN, 0 };
        char bytes[4096];

        if (poll (&wait, 1, seconds * 1000) <= 0)
            return {};

        const auto got = ::read (readEnd, bytes, sizeof (bytes));
        return got > 0 ? juce::String::fromUTF8 (bytes, (int) got) : juce::String();
    }

    ~ScriptPipe()
    {
        if (writeEnd >= 0)
            close (writeEnd);
        if (readEnd >= 0)
            close (readEnd);
    }

private:
    int writeEnd = -1, readEnd = -1;
};

/** A setting applied through Audacity and the coriel-render options that ask the same. */
struct AudacityCase
{
    juce::String name;
    juce::String preset;        // Audacity's Use_Preset: "User Preset:NAME" or "Factory Preset:NAME"
    juce::String renderOptions; // coriel-render's, through the VST3
};

/** The control ports' values of a user preset by the names Audacity keys them with. */
const char* const nonDefaultValues = "Width=\"120\" Range=\"800\" Gain=\"7\" Separation=\"6\" Low_Dimension=\"3\" High_Dimension=\"7.5\""
                                     " Mono=\"0\" Analog_Headroom=\"0\" Enabled=\"1\" Free_Wheeling=\"0\"";

std::vector<AudacityCase> cases()
{
    std::vector<AudacityCase> all { { "NonDefaultValues", "User Preset:NonDefault", " --set gain=7 --set separation=60 --set headroom=off" } };

    for (const auto& line : juce::StringArray::fromLines (juce::File (CORIEL_PRESET_TABLE).loadFileAsString()))
        if (const auto name = line.upToFirstOccurrenceOf ("\t", false, false); name.isNotEmpty())
            all.push_back ({ "FactoryPreset " + name, "Factory Preset:" + name,
                             " --preset " + quoted (juce::File (CORIEL_PRESETS_DIR).getChildFile (juce::String (CORIEL_COMPANY_NAME) + "/" + CORIEL_PRODUCT_NAME + "/" + name + ".vstpreset").getFullPathName()) });

    return all;
}

/** The input's rate, and the project's: Audacity 3.7 keeps its default
    project rate when a file is imported through its scripting, and exports
    at the project's rate, resampling. */
constexpr int sampleRate = 48000;

class Audacity : public testing::Test
{
protected:
    void SetUp() override
    {
        folder = audacityInstall().workFolder.getNonexistentChildFile ("coriel-audacity", {}, false);
        ASSERT_TRUE (folder.createDirectory());
        home = std::make_unique<AudacityHome> (folder);
    }

    void TearDown() override
    {
        home.reset();
        if (! HasFailure())
            folder.deleteRecursively();
        else
            std::cout << "Audacity's files are kept in " << folder.getFullPathName() << "\n";
    }

    /** The first start: Audacity scans the plug-ins it has not met and keeps
        what it learnt in its registry. Its scripting stays off here: the scan
        runs a second Audacity, which would take the pipes for itself. */
    juce::String registry()
    {
        if (! home->config().createDirectory()
            || ! home->config().getChildFile ("audacity.cfg").replaceWithText ("[Directories]\nTempDir=" + folder.getChildFile ("temp-scan").getFullPathName() + "\n"))
            return {};

        if (! home->start())
            return {};

        // The scan writes the registry as it goes: it has ended once the
        // plug-in is in it and the file has stayed as it is for a while.
        const auto file = home->config().getChildFile ("pluginregistry.cfg");
        juce::String seen;
        for (int unchanged = 0, i = 0; i < 1200 && unchanged < 30; ++i)
        {
            juce::Thread::sleep (100);
            const auto now = file.loadFileAsString();
            unchanged = now == seen && now.contains ("Path=" CORIEL_LV2_URI) ? unchanged + 1 : 0;
            seen = now;
        }

        home->stop();
        return file.loadFileAsString();
    }

    /** What the scan registered of the plug-in, its entry's lines. */
    static juce::StringArray entry (const juce::String& registryText)
    {
        const auto section = registryText.fromFirstOccurrenceOf ("Path=" CORIEL_LV2_URI, true, false).upToFirstOccurrenceOf ("\n[", false, false);
        return juce::StringArray::fromLines (section);
    }

    /** The second start's settings: its scripting on, its unsaved project in
        a folder of its own (the scan's start ended unsaved, and what it left
        open is forgotten, or the next start would first offer to recover
        it), WAV exports in 32-bit float, and the user preset of the cases. */
    bool configureForScripting() const
    {
        auto config = home->config().getChildFile ("audacity.cfg").loadFileAsString();
        if (! config.contains ("mod-script-pipe=") || ! config.contains ("[ModuleDateTime]"))
            return false;

        juce::StringArray lines;
        bool inActiveProjects = false;
        for (const auto& line : juce::StringArray::fromLines (config))
        {
            if (line.startsWith ("["))
                inActiveProjects = line == "[ActiveProjects]";
            if (inActiveProjects)
                continue;
            lines.add (line == "mod-script-pipe=4" ? juce::String ("mod-script-pipe=1")
                       : line.startsWith ("TempDir=") ? "TempDir=" + folder.getChildFile ("temp").getFullPathName()
                                                      : line);
        }
        config = lines.joinIntoString ("\n") + "\n[FileFormats/ExportFormat_SF1_Type]\nWAV_10000=6\n";

        // Audacity keeps an effect's settings under base64 of its identity.
        const juce::String identity = "Effect_LV2_" CORIEL_COMPANY_NAME "_" CORIEL_PRODUCT_NAME;
        const auto key = juce::Base64::toBase64 (identity.toRawUTF8(), identity.getNumBytesAsUTF8()).replace ("=", "\\=");
        const auto settings = home->config().getChildFile ("pluginsettings.cfg").loadFileAsString()
                            + "[pluginsettings/base64\\:" + key + "/private/UserPresets/NonDefault]\nParameters=" + nonDefaultValues + "\n";

        return home->config().getChildFile ("audacity.cfg").replaceWithText (config)
            && home->config().getChildFile ("pluginsettings.cfg").replaceWithText (settings);
    }

    juce::File folder;
    std::unique_ptr<AudacityHome> home;
};

TEST_F (Audacity, RegistersThePluginAndItsExportsEqualCorielRender)
{
    const auto version = runInShell ("exec " + audacityInstall().runner + "dpkg-query -W -f='${Version}' audacity");
    std::cout << "Audacity: " << version.output.trim() << "\n";

    // The scan: the plug-in must be there and valid, an effect.
    const auto registered = entry (registry());
    ASSERT_FALSE (registered.isEmpty()) << "Audacity's scan did not register the plug-in; it said:\n" << home->log().loadFileAsString();
    EXPECT_TRUE (registered.contains ("Valid=1")) << registered.joinIntoString ("\n");
    EXPECT_TRUE (registered.contains ("EffectType=Process")) << registered.joinIntoString ("\n");

    // The effect, applied through the scripting pipe to a stereo file and exported.
    ASSERT_TRUE (configureForScripting());
    const auto input = folder.getChildFile ("input.wav");
    // Two seconds, louder than full scale now and then.
    ASSERT_TRUE (writeNoise (input, sampleRate, 2 * sampleRate, 1.2f, 5));
    ScriptPipe::toAudacity().deleteFile();
    ScriptPipe::fromAudacity().deleteFile();
    ASSERT_TRUE (home->start());
    ScriptPipe pipe;
    ASSERT_TRUE (pipe.open (60)) << home->log().loadFileAsString();

    const auto allCases = cases();
    ASSERT_EQ (allCases.size(), 4u) << "the non-default values and three factory presets";

    for (size_t n = 0; n < allCases.size(); ++n)
    {
        const auto& c = allCases[n];
        SCOPED_TRACE (c.name);
        const auto exported = folder.getChildFile ("export-" + juce::String (n) + ".wav");

        for (const auto& command : { juce::String ("SelectAll:"), juce::String ("RemoveTracks:"), "SetProject: Rate=" + juce::String (sampleRate),
                                     "Import2: Filename=\"" + input.getFullPathName() + "\"", juce::String ("SelectAll:"),
                                     "TolvCorielStereo: Use_Preset=\"" + c.preset + "\"",
                                     "Export2: Filename=\"" + exported.getFullPathName() + "\" NumChannels=2" })
        {
            const auto answer = pipe.send (command);
            ASSERT_TRUE (answer.contains ("BatchCommand finished: OK")) << command << " gave:\n" << answer << "\n" << home->log().loadFileAsString();
        }

        const auto expectedFile = folder.getChildFile ("expected-" + juce::String (n) + ".wav");
        const auto rendered = runInShell ("exec env HOME=" + quoted (folder.getFullPathName()) + " " + quoted (CORIEL_RENDER_TOOL) + " "
                                          + quoted (input.getFullPathName()) + " " + quoted (expectedFile.getFullPathName())
                                          + " --plugin " + quoted (CORIEL_BUNDLE_PATH) + " --keep-latency" + c.renderOptions);
        ASSERT_EQ (rendered.exitCode, 0) << rendered.output;

        const auto dry = readWav (input);
        const auto wet = readWav (exported);
        const auto expected = readWav (expectedFile);
        ASSERT_EQ (wet.getNumChannels(), 2);
        ASSERT_EQ (wet.getNumSamples(), dry.getNumSamples());
        ASSERT_GT (expected.getNumSamples(), wet.getNumSamples());

        const auto difference = largestDifference (wet, expected);
        EXPECT_EQ (difference.worst, 0.0) << "channel " << difference.channel << ", sample " << difference.at
                                           << "; Audacity: " << wet.getSample (difference.channel, difference.at)
                                           << ", coriel-render: " << expected.getSample (difference.channel, difference.at);
        EXPECT_GT (largestChange (wet, dry), 0.01) << "the plug-in left the signal as it was";
    }
}

} // namespace
} // namespace coriel::test
