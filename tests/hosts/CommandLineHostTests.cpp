// Debian's command-line LV2 hosts on the built bundle: each renders a WAV
// file through the plug-in with settings from its command line, and its
// output must equal, to the bit, coriel-render's render of the same file
// through the same bundle with the same settings (--set, the latency kept:
// none of these hosts compensates it). They start the plug-in in different
// ways: lv2file connects the control ports only after activate, GStreamer's
// element before it; lv2apply, ecasound and lv2proc offer no URID map.

#include "RenderComparison.h"
#include "ShellCommand.h"
#include "shell/ParameterTable.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

namespace coriel::test
{
namespace
{

constexpr int sampleRate = 48000;

/** The settings every host is given, in the parameter table's order (the
    ports' order): none at its default, so that a control a host sets late
    shows as a glide from the default. */
constexpr std::array<float, numParameters> settings { 120.0f, 800.0f, 5.0f, 3.5f, 6.0f, 7.5f, 0.0f, 1.0f };

juce::String valueText (size_t index) { return juce::String (settings[index]); }

/** How one host renders IN to OUT with `settings`: its command line. */
struct CommandLineHost
{
    const char* name;
    const char* program; // as found on the machine; empty if it is missing
    std::function<juce::String (const juce::String& program, const juce::String& in, const juce::String& out)> commandLine;
};

std::ostream& operator<< (std::ostream& out, const CommandLineHost& host) { return out << host.name; }

/** The element GStreamer makes of the plug-in: named after its URI. */
juce::String gstreamerElement()
{
    const auto uri = juce::String (CORIEL_LV2_URI).fromFirstOccurrenceOf ("://", false, false);
    juce::String name;

    for (const auto c : uri)
        name += juce::CharacterFunctions::isLetterOrDigit (c) ? juce::String::charToString (c) : juce::String ("-");

    return name;
}

/** One option for each setting: `option (control, its value as text, the value)`. */
juce::String eachSetting (const std::function<juce::String (const ParameterDefinition&, const juce::String&, float)>& option)
{
    juce::String options;

    for (size_t i = 0; i < numParameters; ++i)
        options << " " << option (parameterTable[i], valueText (i), settings[i]);

    return options;
}

const CommandLineHost hosts[] = {
    { "Lv2file", CORIEL_LV2FILE, [] (auto& program, auto& in, auto& out) {
         return quoted (program) + " -i " + quoted (in) + " -o " + quoted (out)
              + eachSetting ([] (auto& p, auto& v, float) { return "-p " + juce::String (p.id) + ":" + v; }) + " " + CORIEL_LV2_URI;
     } },
    // Every toggled port's property defaults to false here, the host's
    // bypass (enabled) among them: each is given.
    { "GStreamer", CORIEL_GST_LAUNCH, [] (auto& program, auto& in, auto& out) {
         return quoted (program) + " -q filesrc location=" + quoted (in) + " ! wavparse ! audioconvert ! " + gstreamerElement() + " enabled=true"
              + eachSetting ([] (auto& p, auto& v, float x) { return juce::String (p.id) + "=" + (p.isSwitch ? (x > 0.5f ? "true" : "false") : v); })
              + " ! audioconvert ! audio/x-raw,format=F32LE ! wavenc ! filesink location=" + quoted (out);
     } },
    { "Lv2apply", CORIEL_LV2APPLY, [] (auto& program, auto& in, auto& out) {
         return quoted (program) + " -i " + quoted (in) + " -o " + quoted (out)
              + eachSetting ([] (auto& p, auto& v, float) { return "-c " + juce::String (p.id) + " " + v; }) + " " + CORIEL_LV2_URI;
     } },
    // The controls by position, in the ports' order, the host's bypass after them.
    { "Ecasound", CORIEL_ECASOUND, [] (auto& program, auto& in, auto& out) {
         juce::String values;
         for (size_t i = 0; i < numParameters; ++i)
             values << "," << valueText (i);
         return quoted (program) + " -q -i " + quoted (in) + " -f:f32_le,2," + juce::String (sampleRate) + " -o:" + quoted (out)
              + " -elv2:" + CORIEL_LV2_URI + values + ",1";
     } },
    { "Lv2proc", CORIEL_LV2PROC, [] (auto& program, auto& in, auto& out) {
         return quoted (program) + " -i " + quoted (in) + " -o " + quoted (out)
              + eachSetting ([] (auto& p, auto& v, float) { return "-c " + juce::String (p.id) + ":" + v; }) + " " + CORIEL_LV2_URI;
     } },
};

class CommandLineHosts : public testing::TestWithParam<CommandLineHost>
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("coriel-hosts");
        ASSERT_TRUE (folder.createDirectory());
        // The built bundle alone on the LV2 path (a copy installed elsewhere
        // would be loaded first), beside LV2's own specifications; and a
        // GStreamer registry of the test's own.
        ASSERT_TRUE (folder.getChildFile ("lv2").createDirectory());
        ASSERT_TRUE (juce::File (CORIEL_LV2_BUNDLE_PATH).createSymbolicLink (folder.getChildFile ("lv2/plugin.lv2"), true));
        environment = "env LV2_PATH=" + quoted (folder.getChildFile ("lv2").getFullPathName() + ":/usr/lib/lv2")
                    + " GST_REGISTRY=" + quoted (folder.getChildFile ("gstreamer-registry.bin").getFullPathName()) + " ";
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder;
    juce::String environment;
};

TEST_P (CommandLineHosts, RenderWhatCorielRenderRendersFromTheFirstSample)
{
    const auto& host = GetParam();

    if (juce::String (host.program).isEmpty())
        GTEST_SKIP() << host.name << " is missing (scripts/setup.sh --hosts installs it)";

    const auto dry = folder.getChildFile ("dry.wav");
    constexpr int length = sampleRate;
    // Quiet enough that no output sample reaches full scale: ecasound clips
    // its output there.
    ASSERT_TRUE (writeNoise (dry, sampleRate, length, 0.25f, 29));

    const auto wet = folder.getChildFile ("wet.wav"), expected = folder.getChildFile ("expected.wav");
    const auto hosted = runInShell ("exec " + environment + host.commandLine (host.program, dry.getFullPathName(), wet.getFullPathName()));
    ASSERT_EQ (hosted.exitCode, 0) << hosted.output;

    const auto rendered = runInShell ("exec " + quoted (CORIEL_RENDER_TOOL) + " " + quoted (dry.getFullPathName()) + " "
                                      + quoted (expected.getFullPathName()) + " --plugin " + quoted (CORIEL_LV2_BUNDLE_PATH) + " --keep-latency"
                                      + eachSetting ([] (auto& p, auto& v, float) { return "--set " + juce::String (p.id) + "=" + v; }));
    ASSERT_EQ (rendered.exitCode, 0) << rendered.output;

    const auto fromHost = readWav (wet), fromTool = readWav (expected);
    ASSERT_EQ (fromHost.getNumChannels(), 2) << hosted.output;
    ASSERT_EQ (fromHost.getNumSamples(), length) << hosted.output;
    ASSERT_GE (fromTool.getNumSamples(), length);
    ASSERT_LT (fromTool.getMagnitude (0, length), 1.0f) << "the render reaches full scale, where ecasound clips";
    EXPECT_GT (largestChange (fromHost, readWav (dry)), 0.01) << "the host did not run the plug-in";

    int firstDifference = -1;

    for (int n = 0; n < length && firstDifference < 0; ++n)
        for (int channel = 0; channel < 2; ++channel)
            if (std::memcmp (fromHost.getReadPointer (channel, n), fromTool.getReadPointer (channel, n), sizeof (float)) != 0)
                firstDifference = n;

    EXPECT_EQ (firstDifference, -1) << host.name << " differs from coriel-render from sample " << firstDifference << ": "
                                    << fromHost.getSample (0, std::max (0, firstDifference)) << " against "
                                    << fromTool.getSample (0, std::max (0, firstDifference)) << "\n"
                                    << hosted.output;
}

INSTANTIATE_TEST_SUITE_P (Hosts, CommandLineHosts, testing::ValuesIn (hosts),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

} // namespace
} // namespace coriel::test
