/*
 * Runs Ardour's headless Lua interpreter and VST3 scanner on the plug-in, edits the sessions they
 * save, and holds the exported audio to what coriel-render makes of the same input. The first call
 * to install() settles which Ardour is used, and its answer shapes each later path, environment
 * and command line. A Workspace gives the programs their own home folder, export preset and script
 * copy, and its problem must be looked at before anything is run in it. runStage hands jobs to the
 * script through a text file and environment variables, and SessionRun reads the printed text
 * back. Saved states are edited between stages, on disk. Failures in that editing come back as
 * text, an empty string meaning success.
 */
#include "ArdourHarness.h"

#include "Vst3BundleSupport.h"
#include "Hosting.h"
#include "RenderComparison.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iostream>

namespace coriel::test::ardour
{

// Besides being handed to the script, this names the installed bundle and is compared exactly with
// the processor names in saved sessions, so a different spelling makes savedStates find nothing.
const juce::String pluginName = "TOLV Coriel Stereo";
const char* const quitAbortNote = "Ardour aborted as it quit, after the script's work (its MIDNAM loader cancelled)";

//==============================================================================
// Which Ardour

bool loadsVst3Presets (const juce::String& version)
{
    // Compares numbers, not text, so "7.12" counts as later than "7.4". With "7.3" the answer is
    // false, with "8.0" true. An empty version has no parts, reads as 0 and gives false.
    const auto parts = juce::StringArray::fromTokens (version, ".", {});
    return parts[0].getIntValue() > 7 || (parts[0].getIntValue() == 7 && parts[1].getIntValue() >= 4);
}

namespace
{
// Fills in the install from one of two sources: the paths compiled into the tests, or a Debian
// root whose session folder CORIEL_DEBIAN13_SESSION names. Programs that cannot be found are left
// as empty strings here and reported later by the Workspace constructor.
Install makeInstall()
{
    Install made;
    const auto session = juce::SystemStats::getEnvironmentVariable ("CORIEL_DEBIAN13_SESSION", {});

    if (session.isEmpty())
    {
        made.lua = CORIEL_ARDOUR_LUA;
        made.scanner = CORIEL_ARDOUR_VST3_SCANNER;
        made.libraryDir = CORIEL_ARDOUR_LIB_DIR;
        made.vst3Bundle = bundleFile().getFullPathName();
        made.workFolder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    }
    else
    {
        // The root's programs are named by its folder as Ardour's package installs them.
        const auto root = juce::File (session).getChildFile ("root");
        // Turns a path on this machine into the one seen inside the root:
        // <session>/root/usr/bin/ardour8-lua becomes /usr/bin/ardour8-lua. The runner's commands
        // need the second form.
        const auto inRoot = [&root] (const juce::File& file) { return "/" + file.getRelativePathFrom (root); };
        const auto luas = root.getChildFile ("usr/bin").findChildFiles (juce::File::findFiles, false, "ardour*-lua");
        const auto scanners = root.getChildFile ("usr/lib").findChildFiles (juce::File::findFiles, true, "ardour-vst3-scanner");

        // Ends with a space because commandLine() puts the next word straight after it. For the
        // compiled-in install the runner is not set here.
        made.runner = quoted (CORIEL_DEBIAN13_ROOT_SCRIPT) + " run " + quoted (session) + " ";
        // Exactly one match is accepted. With none, or with two versions side by side, the path
        // stays empty, so no version is picked by chance.
        made.lua = luas.size() == 1 ? inRoot (luas[0]) : juce::String();
        made.scanner = scanners.size() == 1 ? inRoot (scanners[0]) : juce::String();
        made.libraryDir = made.scanner.upToLastOccurrenceOf ("/", false, false);
        made.vst3Bundle = "/usr/lib/vst3/" + pluginName + ".vst3";
        // Makes environment() remove the plug-in search paths, so that Ardour finds the installed
        // plug-in and not the one from the build tree.
        made.builtPlugins = false;
        // Paths below this folder are passed to the programs unchanged, so it has to be reachable
        // under the same path inside the root as outside it.
        made.workFolder = juce::SystemStats::getEnvironmentVariable ("CORIEL_DEBIAN13_SHARED", {});
    }

    const auto version = runInShell ("exec " + made.runner + quoted (made.lua) + " --version");
    // Keeps what lies between "version " and the first "~": "version 8.12.0~ds1" gives "8.12.0".
    // Without a "~" the rest of the output is kept, and without "version " the result is empty.
    made.version = version.output.fromFirstOccurrenceOf ("version ", false, false).upToFirstOccurrenceOf ("~", false, false).trim();
    return made;
}

/** The 32-bit float WAV export format and preset put in Ardour's user
    configuration; the ids are this suite's own. */
const juce::String exportPresetId = "0c0a2f1e-5b7d-4c1a-9e3f-7d6b5a4c3b21";

// Writes the format and the preset that refers to it. The format asks for float samples with no
// dither, normalising, trimming or added silence, since any of these would break the bit-for-bit
// comparison in expectEqualsCorielRender.
bool writeExportPreset (const juce::File& configDir, const juce::String& ardourConfigName)
{
    const auto folder = configDir.getChildFile (ardourConfigName + "/export");
    // Stands in both files: the preset finds its format by this id, so the two must stay the same.
    const juce::String formatId = "6e1d4b3a-2c5f-4a7e-8b9d-1f0e3c2a5b47";

    // The steps are chained, so a folder or format that cannot be written stops the rest, and true
    // means both files are in place.
    return folder.createDirectory()
        && folder.getChildFile ("coriel-float.format").replaceWithText (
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
               "</ExportFormatSpecification>\n")
        && folder.getChildFile ("coriel-float.preset").replaceWithText (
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
               "</ExportPreset>\n");
}

/** Where Ardour looks for LV2 bundles: the plug-in's and its presets' as
    built, ahead of the system's (the LV2 specifications live there). */
juce::String lv2Path()
{
    // LV2_PATH lists folders that contain bundles, while the two macros name the bundles
    // themselves, hence the parent directories.
    return juce::File (CORIEL_LV2_BUNDLE_PATH).getParentDirectory().getFullPathName() + ":"
         + juce::File (CORIEL_LV2_PRESETS_BUNDLE).getParentDirectory().getFullPathName() + ":/usr/lib/lv2";
}

bool abortedAsItQuit (const ShellRun& run)
{
    return run.exitCode != 0 && run.output.fromLastOccurrenceOf ("\nok\n", false, false).contains ("FATAL: exception not rethrown");
}
} // namespace

const Install& install()
{
    // Built on the first call and kept for the life of the process, so the version command runs
    // once and later changes to the environment variables have no effect.
    static const auto made = makeInstall();
    return made;
}

juce::File newWorkFolder (const juce::String& prefix)
{
    // Only picks a name; the Workspace constructor creates the folder. The random part makes it
    // unlikely that test processes running at the same time settle on the same name before either
    // has created it.
    return install().workFolder.getNonexistentChildFile (prefix + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()), {}, false);
}

//==============================================================================
// Ardour's programs

Workspace::Workspace (const juce::File& folderToUse) : folder (folderToUse)
{
    // The checks run in order and the first that fails sets problem and skips the rest. The
    // programs and their version come first, so nothing is written to disk for an Ardour that
    // cannot be used.
    if (install().lua.isEmpty() || install().scanner.isEmpty())
        problem = "Ardour's headless interpreter or VST3 scanner is missing";
    else if (install().major() <= 0)
        problem = "Ardour's headless interpreter names no version";
    else if (! folder.createDirectory() || ! home().createDirectory())
        problem = "cannot make " + home().getFullPathName();
    else if (! writeExportPreset (home().getChildFile (".config"), install().configName()))
        problem = "cannot write the export preset into " + home().getFullPathName();
    else if (! juce::File (CORIEL_ARDOUR_SCRIPT).copyFileTo (renderScript()))
        problem = "cannot copy Ardour's script into " + folder.getFullPathName();
}

juce::String Workspace::environment() const
{
    // HOME and the XDG folders all point into the workspace, which keeps the user's own Ardour
    // settings out of the tests. The .config folder must be the one the constructor wrote the
    // export preset into.
    const auto h = home().getFullPathName();
    auto env = "HOME=" + quoted (h) + " XDG_CONFIG_HOME=" + quoted (h + "/.config") + " XDG_CACHE_HOME=" + quoted (h + "/.cache")
             + " LD_LIBRARY_PATH=" + quoted (install().libraryDir);

    if (install().builtPlugins)
        env << " VST3_PATH=" << quoted (bundleFile().getParentDirectory().getFullPathName()) << " LV2_PATH=" << quoted (lv2Path());
    else
        env = "-u VST3_PATH -u LV2_PATH " + env;

    return env;
}

// Builds one shell line: exec, the runner if there is one, env with its variables, then the
// program. `more` is joined directly to the environment, so text in it must start with a space.
// exec replaces the shell, so the exit status is that of the command itself.
juce::String Workspace::commandLine (const juce::String& more, const juce::String& program, const juce::String& arguments) const
{
    return "exec " + install().runner + "env " + environment() + more + " " + quoted (program) + " " + arguments;
}

ShellRun Workspace::run (const juce::String& more, const juce::String& program, const juce::String& arguments) const
{
    auto result = runInShell (commandLine (more, program, arguments));

    // A run that abortedAsItQuit accepts is turned into a success for callers that look at the
    // exit code. The note and the original status are added to the output, so the log still shows
    // what happened.
    if (abortedAsItQuit (result))
    {
        result.output << "\n" << quitAbortNote << " (exit status " << result.exitCode << ")\n";
        result.exitCode = 0;
    }

    return result;
}

ShellRun Workspace::scan() const
{
    return run ({}, install().scanner, "-f -v " + quoted (install().vst3Bundle));
}

ShellRun Workspace::listPlugins (const juce::File& sessionFolder) const
{
    // Uses the same script as runStage; CORIEL_STAGE tells it which work to do.
    return run (" CORIEL_STAGE=list CORIEL_SESSION=" + quoted (sessionFolder.getFullPathName()), install().lua,
                quoted (renderScript().getFullPathName()));
}

//==============================================================================
// Sessions

juce::String SessionRun::outputOf (const juce::String& job) const
{
    // A job's first line is "job NAME" and nothing more, while its closing line has a space and a
    // word after the name, as in "job a done". The search for the closing line starts past the
    // first. If there is none, the job was cut short and everything from its start is returned.
    const auto begins = shell.output.indexOf ("job " + job + "\n");
    if (begins < 0)
        return "(the session never began the job " + job + ")\n" + shell.output;

    const auto ending = "job " + job + " ";
    const auto ends = shell.output.indexOf (begins + 1, ending);
    return ends < 0 ? shell.output.substring (begins) : shell.output.substring (begins, shell.output.indexOf (ends, "\n") + 1);
}

bool SessionRun::done (const juce::String& job) const
{
    // Matches the closing line up to its newline, so a job that closes with another word does not
    // count, and "job ab done" is not taken for job a.
    return shell.output.contains ("job " + job + " done\n");
}

// Writes the jobs file, runs the script, and repeats a run that ended early until it completes, an
// "Error:" appears or runsAtMost is reached. The first run takes place whatever runsAtMost says.
// The result holds the last run's output; that of earlier runs goes to the console.
SessionRun runStage (const Workspace& workspace, const char* stage, const std::vector<Job>& jobs, const juce::File& sessionFolder,
                     const juce::File& out, int runsAtMost)
{
    juce::String jobLines;
    for (const auto& job : jobs)
    {
        // One job to a line: kind, name, then key=value fields, with tabs between. Nothing is
        // escaped, so none of these may contain a tab or a newline.
        jobLines << job.kind << "\t" << job.name;
        for (const auto& [key, value] : job.fields)
            jobLines << "\t" << key << "=" << value;
        jobLines << "\n";
    }

    const auto jobsFile = workspace.folder.getChildFile (juce::String ("jobs-") + stage + ".txt");
    // JUCE would write CR LF line ends by default, leaving a carriage return after each line's
    // last field, so "\n" is asked for. If writing fails, the result has exit code -1 and 0 runs,
    // and Ardour is not started.
    if (! jobsFile.replaceWithText (jobLines, false, false, "\n"))
        return { { -1, "cannot write " + jobsFile.getFullPathName() }, 0 };

    const auto once = [&]
    {
        return workspace.run (" CORIEL_STAGE=" + juce::String (stage) + " CORIEL_JOBS=" + quoted (jobsFile.getFullPathName())
                                  + " CORIEL_SESSION=" + quoted (sessionFolder.getFullPathName()) + " CORIEL_OUT=" + quoted (out.getFullPathName())
                                  + " CORIEL_PLUGIN=" + quoted (pluginName) + " CORIEL_EXPORT=" + quoted (exportPresetId),
                              install().lua, quoted (workspace.renderScript().getFullPathName()));
    };

    const bool recording = juce::String (stage) == "record";
    SessionRun result { once(), 1 };

    // "Error:" is the interpreter stopping the script on a check of its own.
    while (result.runs < runsAtMost && ! result.ranToTheEnd() && ! result.shell.output.contains ("Error:"))
    {
        std::cout << "Ardour's session (" << stage << ", run " << result.runs << ") ended early; once more. It printed:\n"
                  << result.shell.output << "\n";

        // Leftovers of the broken run must go before the next: exportIn accepts a folder only if
        // it holds a single WAV file.
        for (const auto& job : jobs)
            out.getChildFile (job.name).deleteRecursively();
        // Recording makes the session itself, so a half-made one is removed too. Other stages keep
        // the session folder. The jobs file lives in the workspace folder and is read again by the
        // next run, so neither folder deleted here may contain it.
        if (recording)
        {
            out.deleteRecursively();
            sessionFolder.deleteRecursively();
        }

        result.shell = once();
        ++result.runs;
    }

    std::cout << "Ardour's session (" << stage << "): " << result.runsMade() << "\n";
    return result;
}

// Returns an empty File when there is no WAV or more than one; expectEqualsCorielRender then fails
// on its existence check.
juce::File exportIn (const juce::File& folder)
{
    const auto files = folder.findChildFiles (juce::File::findFiles, false, "*.wav");
    return files.size() == 1 ? files[0] : juce::File();
}

//==============================================================================
// The plug-in's state in a saved session

namespace
{
/** The plug-in's own chunk (the framework's binary XML, as its
    getStateInformation writes it) with the circuit revision made
    `revision`; nothing if it carries no circuit revision. */
std::optional<juce::MemoryBlock> withCircuitRevision (const juce::MemoryBlock& ownChunk, int revision)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (ownChunk.getData(), (int) ownChunk.getSize());

    if (xml == nullptr || ! xml->hasAttribute ("circuitRevision"))
        return std::nullopt;

    // The chunk is written anew from the XML, so its length can change with the number of digits:
    // going from 9 to 10 adds a byte. The VST3 caller has to check for that.
    xml->setAttribute ("circuitRevision", revision);
    juce::MemoryBlock changed;
    juce::AudioProcessor::copyXmlToBinary (*xml, changed);
    return changed;
}

/** One state Ardour saved of the plug-in, to edit in place: its circuit
    revision set, or the state damaged as a broken disk or copy leaves it.
    Each returns what went wrong, or nothing. */
struct SavedState
{
    std::function<juce::String (int revision)> setCircuitRevision;
    std::function<juce::String()> damage;
};

/** A VST3's state is the base64 text of a <chunk> in the session file: a
    stream that gives each part its length, the plug-in's own chunk (binary
    XML, found by its magic) among them, which may change only in place.
    `edit` changes the decoded state, given where the own chunk starts. */
juce::String rewriteVst3State (const juce::File& sessionFile, const juce::String& base64,
                               const std::function<juce::String (juce::MemoryBlock& state, size_t ownChunkOffset)>& edit)
{
    juce::MemoryOutputStream decoded;
    if (! juce::Base64::convertFromBase64 (decoded, base64))
        return "the VST3's state is not base64";

    juce::MemoryBlock state (decoded.getData(), decoded.getDataSize());
    const std::string magic = "VC2!"; // the framework's binary XML, little-endian
    auto* const bytes = static_cast<char*> (state.getData());
    auto* const at = std::search (bytes, bytes + state.getSize(), magic.begin(), magic.end());
    // The magic and the 32-bit length after it take 8 bytes. When the magic is not found, the
    // search returns the end, 0 bytes remain, and this same test catches it.
    if (bytes + state.getSize() - at < 8)
        return "the VST3's state holds no chunk of the plug-in's own";

    const auto size = state.getSize();
    if (const auto problem = edit (state, (size_t) (at - bytes)); problem.isNotEmpty())
        return problem;
    // The stream around the own chunk records lengths that are not updated here, so a state of
    // another size would no longer agree with them.
    if (state.getSize() != size)
        return "the VST3's state would change its length";

    const auto session = sessionFile.loadFileAsString();
    // replace() changes every occurrence, so the text must be there exactly once. Two instances
    // with identical states are refused, since there would be no telling them apart.
    if (session.indexOf (base64) < 0 || session.indexOf (session.indexOf (base64) + 1, base64) >= 0)
        return "the VST3's state is not in the session file once";

    return sessionFile.replaceWithText (session.replace (base64, juce::Base64::toBase64 (state.getData(), state.getSize())))
             ? juce::String()
             : "cannot write " + sessionFile.getFullPathName();
}

SavedState vst3SavedState (const juce::File& sessionFile, const juce::String& base64)
{
    // Both functions hold copies of the path and the base64 text, so they outlive this call. Once
    // an edit has changed the state, the old text is gone from the file and another edit through
    // the same object fails; call savedStates again for a fresh one.
    const auto setCircuitRevision = [sessionFile, base64] (int revision)
    {
        return rewriteVst3State (sessionFile, base64, [revision] (juce::MemoryBlock& state, size_t offset) -> juce::String
        {
            const auto* own = static_cast<const char*> (state.getData()) + offset;
            // The chunk is 8 bytes of header, the XML text and a closing zero byte: a stored
            // length of 500 gives 8 + 500 + 1 = 509. The cap keeps a wrong length from reading
            // past the end of the state.
            const auto ownSize = std::min (8 + (size_t) juce::ByteOrder::littleEndianInt (own + 4) + 1, state.getSize() - offset);
            const auto changed = withCircuitRevision (juce::MemoryBlock (own, ownSize), revision);

            if (! changed)
                return "the VST3's own chunk carries no circuit revision";
            // Revision 1 can become 2, but 9 cannot become 10 here, because the extra digit would
            // move everything behind the chunk.
            if (changed->getSize() != ownSize)
                return "the VST3's own chunk would change its length";

            state.copyFrom (changed->getData(), (int) offset, changed->getSize());
            return {};
        });
    };

    // The framework's VST3 layer ends the component state, after the own
    // chunk, with a trailer: its private block, the block's size as 64
    // bits and the text "JUCEPrivateData". A size that reaches before the
    // state's start is damage the plug-in must ignore.
    const auto damage = [sessionFile, base64]
    {
        return rewriteVst3State (sessionFile, base64, [] (juce::MemoryBlock& state, size_t offset) -> juce::String
        {
            const std::string identifier = "JUCEPrivateData";
            auto* const bytes = static_cast<char*> (state.getData());
            const auto* const end = bytes + state.getSize();
            auto* const first = std::search (bytes + offset, bytes + state.getSize(), identifier.begin(), identifier.end());
            // The text occurs first inside the private block and again at the very end, so the
            // trailer is the second match after the own chunk. With one match or none, the search
            // ends at `end` and the state is refused.
            auto* const trailer = first == end ? first : std::search (first + 1, bytes + state.getSize(), identifier.begin(), identifier.end());

            if (trailer == end || trailer - bytes < 8)
                return "the VST3's state holds no trailer of the framework's";

            // Claims a private block of 2147483647 bytes in the 8 bytes just before the text.
            // Counted back from there, it would begin far ahead of the first byte of the state.
            // Only the value changes, so the length check in rewriteVst3State still passes.
            const juce::uint64 reachingBeforeTheStart = 0x7fffffff;
            std::memcpy (trailer - 8, &reachingBeforeTheStart, 8);
            return {};
        });
    };

    return { setCircuitRevision, damage };
}

/** An LV2's state is a Turtle file beside the session file; damaged, its
    own chunk is no longer the framework's (its magic number broken). */
SavedState lv2SavedState (const juce::File& file)
{
    // Loads the file, takes out the own chunk, lets `change` alter it and puts it back. The file
    // is written only if each step gave a result. It is read afresh on every call, so unlike the
    // VST3's, this state can be edited repeatedly.
    const auto rewrite = [file] (const std::function<std::optional<juce::MemoryBlock> (const juce::MemoryBlock&)>& change)
    {
        juce::MemoryBlock state;
        const auto own = file.loadFileAsData (state) ? hosting::hostingOf (hosting::Format::lv2).ownChunk (state) : std::nullopt;
        const auto changed = own ? change (*own) : std::nullopt;
        if (! changed)
            return file.getFullPathName() + " holds no state of the plug-in's with a circuit revision";

        const auto rewritten = hosting::hostingOf (hosting::Format::lv2).withOwnChunk (state, *changed);
        return rewritten && file.replaceWithData (rewritten->getData(), rewritten->getSize()) ? juce::String()
                                                                                               : "cannot rewrite " + file.getFullPathName();
    };

    // `rewrite` is captured by value because both functions are called after this one has
    // returned.
    return { [rewrite] (int revision) { return rewrite ([revision] (const juce::MemoryBlock& own) { return withCircuitRevision (own, revision); }); },
             [rewrite]
             {
                 return rewrite ([] (const juce::MemoryBlock& own)
                 {
                     auto damaged = own;
                     // Flips one bit of the first magic byte, so 'V' (0x56) becomes 'v' (0x76),
                     // and the length stays the same. Damaging the same state twice would restore
                     // it.
                     static_cast<char*> (damaged.getData())[0] ^= 0x20;
                     return std::optional<juce::MemoryBlock> (damaged);
                 });
             } };
}

// Searches depth first in document order and does not test the starting element itself. The
// pointer belongs to the caller's XML tree and is valid only as long as that is; nullptr means no
// such tag.
const juce::XmlElement* findDescendant (const juce::XmlElement& element, const juce::String& name)
{
    for (auto* child : element.getChildIterator())
        if (const auto* found = child->hasTagName (name) ? child : findDescendant (*child, name))
            return found;
    return nullptr;
}

/** Each state of the plug-in that the snapshot holds, found through its
    processors in the session file, whichever format. */
std::vector<SavedState> savedStates (const juce::File& sessionFolder, const juce::String& snapshot)
{
    const auto sessionFile = sessionFolder.getChildFile (snapshot + ".ardour");
    const auto session = juce::parseXML (sessionFile);
    std::vector<SavedState> states;
    // A std::function because a lambda cannot call itself by name. It refers to the local
    // variables, so it must not leave this function.
    std::function<void (const juce::XmlElement&)> visit = [&] (const juce::XmlElement& element)
    {
        for (auto* child : element.getChildIterator())
        {
            const auto type = child->getStringAttribute ("type");

            // Anything that is not the plug-in's processor is searched further down, and the
            // plug-in's own is not entered again. One of another type, or without the expected
            // state element, adds nothing to the list.
            if (! child->hasTagName ("Processor") || child->getStringAttribute ("name") != pluginName)
                visit (*child);
            else if (const auto* chunk = type == "vst3" ? findDescendant (*child, "chunk") : nullptr)
                states.push_back (vst3SavedState (sessionFile, chunk->getAllSubText().trim()));
            else if (const auto* lv2 = type == "lv2" ? child->getChildByName ("lv2") : nullptr)
                states.push_back (lv2SavedState (sessionFolder.getChildFile ("plugins/" + child->getStringAttribute ("id") + "/"
                                                                            + lv2->getStringAttribute ("state-dir") + "/state.ttl")));
        }
    };

    // A session file that is missing or is not XML gives an empty list, which editSavedState
    // reports as 0 states.
    if (session != nullptr)
        visit (*session);
    return states;
}
} // namespace

namespace
{
/** The one state of the plug-in the saved session holds, edited. */
juce::String editSavedState (const juce::File& sessionFolder, const juce::String& snapshot, const std::function<juce::String (const SavedState&)>& edit)
{
    const auto states = savedStates (sessionFolder, snapshot);

    // Insisting on one state keeps an edit from landing on the wrong instance, and shows when a
    // session was saved without the plug-in.
    if (states.size() != 1)
        return "the saved session " + snapshot + " holds " + juce::String ((int) states.size()) + " states of the plug-in, not one";

    return edit (states.front());
}
} // namespace

juce::String setSavedCircuitRevision (const juce::File& sessionFolder, const juce::String& snapshot, int revision)
{
    return editSavedState (sessionFolder, snapshot, [revision] (const SavedState& state) { return state.setCircuitRevision (revision); });
}

juce::String damageSavedState (const juce::File& sessionFolder, const juce::String& snapshot)
{
    return editSavedState (sessionFolder, snapshot, [] (const SavedState& state) { return state.damage(); });
}

//==============================================================================
// What the exports are held to

std::vector<FactoryPreset> factoryPresets()
{
    // Each table line is a preset name followed by name=value cells, with tabs between. "Warm",
    // "drive=3" and "mix=default" give the preset Warm with the single option --set for drive=3,
    // as defaults are left to coriel-render. A table that cannot be read gives no presets.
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

// Asks the plug-in itself to turn each text into its parameter value, so the tests need no copy of
// its ranges. A name that matches no parameter is missing from the result, and a plug-in that
// fails to load gives an empty map, so callers should check for the entries they need.
std::map<juce::String, float> normalisedValues (const std::map<juce::String, juce::String>& textByName)
{
    const auto plugin = loadBundle();
    std::map<juce::String, float> values;

    if (plugin == nullptr)
        return values;

    for (const auto& [name, text] : textByName)
        for (auto* parameter : plugin->getParameters())
            if (parameter->getName (256) == name)
                values[name] = parameter->getValueForText (text);

    return values;
}

// renderOptions is joined straight to the output path and must therefore start with a space, as
// factoryPresets makes it. A failed ASSERT leaves only this function; the calling test carries on
// after it.
void expectEqualsCorielRender (const juce::File& dry, const juce::File& wetFile, const juce::File& expectedFile, const juce::String& renderOptions,
                               const juce::String& log, int samplesItMayRunLonger)
{
    // coriel-render on what Ardour recorded, with the same settings.
    ASSERT_TRUE (dry.existsAsFile()) << log;
    ASSERT_TRUE (wetFile.existsAsFile()) << log;
    const auto rendered = runInShell ("exec " + quoted (CORIEL_RENDER_TOOL) + " " + quoted (dry.getFullPathName()) + " "
                                      + quoted (expectedFile.getFullPathName()) + renderOptions);
    ASSERT_EQ (rendered.exitCode, 0) << rendered.output;

    const auto input = readWav (dry);
    const auto wet = readWav (wetFile);
    const auto expected = readWav (expectedFile);
    ASSERT_EQ (input.getNumChannels(), 2);
    ASSERT_EQ (wet.getNumChannels(), 2);
    ASSERT_EQ (expected.getNumChannels(), 2);
    ASSERT_GT (input.getNumSamples(), 24000) << "less than half a second was recorded";
    // The export may run past the recording only by the allowance: with 96000 samples recorded and
    // 1024 allowed, 96000 to 97024 pass. The expected render must be at least as long as the
    // export, so that each exported sample has one to be compared with.
    ASSERT_GE (wet.getNumSamples(), input.getNumSamples()) << log;
    ASSERT_LE (wet.getNumSamples(), input.getNumSamples() + samplesItMayRunLonger) << log;
    ASSERT_GE (expected.getNumSamples(), wet.getNumSamples());

    // Equal sample for sample over the whole export, to the bit: the host
    // passes the plug-in's output through untouched at unity gain, so any
    // offset, a parameter not applied or the wrong circuit shows.
    const auto difference = largestDifference (wet, expected);
    EXPECT_EQ (difference.worst, 0.0) << "channel " << difference.channel << ", sample " << difference.at << " of " << wet.getNumSamples()
                                         << "; Ardour: " << wet.getSample (difference.channel, difference.at)
                                         << ", coriel-render: " << expected.getSample (difference.channel, difference.at) << "\n" << log;
    // Equality alone would also hold if both renders passed the input through unchanged, so the
    // export must differ from it somewhere by more than 0.01.
    EXPECT_GT (largestChange (wet, input), 0.01) << "the plug-in left the signal as it was";

    // And on time: the outputs' sum, the mid, lines up best with the input's
    // own mid with no offset at all, so the latency the plug-in reports (and
    // the host compensates) is the one it has.
    const auto lag = bestMidLag (wet, input);
    EXPECT_EQ (lag, 0) << "the export's mid lines up best with the input's " << lag << " samples later";
}

} // namespace coriel::test::ardour
