// Writes the LV2 bundle's description (manifest.ttl, dsp.ttl, ui.ttl) from
// the parameter table and the port layout, so the Turtle and the code read
// one table. A build step: it runs on the build machine, compiled for it
// even when the plug-in is cross-built, and needs no framework.
//
//     coriel-lv2-turtle BUNDLE_FOLDER BINARY_FILE_NAME VERSION

#include "lv2/Identity.h"
#include "lv2/Ports.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace
{
using namespace coriel;
using namespace coriel::lv2;

// Builds three Turtle documents as strings and writes them into the bundle folder, one after
// another, stopping at the first that cannot be written. Each document starts with the same
// prefixes, because a Turtle prefix holds only within its own document. The port writers share one
// output stream and one open bracket list: the plug-in's text opens the first port, each port's
// end opens the next, and the host ports close the list. They therefore have to run in the order
// audio, control, host, which is also the order of the port indices.
const char* const prefixes = "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
                             "@prefix bufs:  <http://lv2plug.in/ns/ext/buf-size#> .\n"
                             "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                             "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
                             "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                             "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
                             "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
                             "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
                             "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                             "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                             "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                             "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                             "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                             "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";

/** A float as Turtle reads it back to the same float: nine significant digits. */
std::string number (float value)
{
    // 32 characters are ample: nine significant digits with sign, point and exponent, such as
    // -1.17549435e-38, take 15 and the closing zero.
    char text[32];
    std::snprintf (text, sizeof text, "%.9g", (double) value);
    std::string result (text);
    // A whole number prints without a point, so 20 becomes 20.0 and is read as a decimal rather
    // than an integer; 0.5 and 1e-05 stay as they are.
    return result.find_first_of (".e") == std::string::npos ? result + ".0" : result;
}

/** A relative IRI for a file name: the characters Turtle cannot take in an IRI escaped. */
std::string fileIri (const std::string& name)
{
    std::string result;

    // The percent sign is escaped too, or a name that really contains %20 would be decoded to a
    // space. "My Plug 50%.so" becomes "My%20Plug%2050%25.so".
    for (const auto c : name)
        result += c == ' ' ? std::string ("%20") : c == '%' ? std::string ("%25")
                                                            : std::string (1, c);

    return result;
}

// The stereo input and output, each a group of a left and a right port, by
// which hosts (and the framework's LV2 hosting) see two stereo buses.
const char* const inputGroup = CORIEL_LV2_URI ":input_group_1";
const char* const outputGroup = CORIEL_LV2_URI ":output_group_1";

// Writes two complete statements, each ended by a full stop, so it may only be called while no
// other statement is open. The ports and the main input and output refer to the groups by the same
// two constants.
void groups (std::ostream& out)
{
    out << "<" << inputGroup << ">\n\ta pg:InputGroup , pg:StereoGroup ;\n\tlv2:name \"Input\" ;\n\tlv2:symbol \"input_group_1\" .\n\n"
        << "<" << outputGroup << ">\n\ta pg:OutputGroup , pg:StereoGroup ;\n\tlv2:name \"Output\" ;\n\tlv2:symbol \"output_group_1\" .\n\n";
}

// Leaves the list open: the last port ends by opening a further bracket, which the next writer has
// to fill.
void audioPorts (std::ostream& out)
{
    for (uint32_t port = 0; port < numAudioPorts; ++port)
    {
        // Ports 0 and 1 are inputs, 2 and 3 outputs. Port 2, for example, is not below
        // audioOutLeft and equals it, so it is the left output.
        const bool input = port < audioOutLeft;
        const bool left = port == audioInLeft || port == audioOutLeft;
        out << "\t\ta lv2:" << (input ? "InputPort" : "OutputPort") << " , lv2:AudioPort ;\n"
            << "\t\tlv2:index " << port << " ;\n"
            << "\t\tlv2:symbol \"" << audioSymbols[port] << "\" ;\n"
            << "\t\tlv2:name \"" << audioNames[port] << "\" ;\n"
            << "\t\tpg:group <" << (input ? inputGroup : outputGroup) << "> ;\n"
            << "\t\tlv2:designation pg:" << (left ? "left" : "right") << "\n\t] , [\n";
    }
}

void controlPorts (std::ostream& out)
{
    for (std::size_t i = 0; i < numParameters; ++i)
    {
        const auto& definition = parameterTable[i];
        // The range is in plain units, the same table values Plugin::setParameter clamps to. The
        // maximum is left without a semicolon because each optional property below brings its own
        // in front; with none of them, the bracket can close directly.
        out << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
            << "\t\tlv2:index " << controlPort (i) << " ;\n"
            << "\t\tlv2:symbol \"" << definition.id << "\" ;\n"
            << "\t\tlv2:name \"" << definition.name << "\" ;\n"
            << "\t\tlv2:default " << number (definition.defaultValue) << " ;\n"
            << "\t\tlv2:minimum " << number (definition.minimum) << " ;\n"
            << "\t\tlv2:maximum " << number (definition.maximum);

        // An empty unit means the port gets no unit property; the pointer itself must not be null.
        if (*definition.lv2Unit != '\0')
            out << " ;\n\t\tunits:unit units:" << definition.lv2Unit;

        // A skewed travel spends more of the knob on the low end, as a
        // logarithmic one does: the nearest a host's knob can come to it.
        if (definition.skew < 1.0f)
            out << " ;\n\t\tlv2:portProperty pprop:logarithmic";

        // The two labelled points are the only values Plugin::setParameter passes on for a switch:
        // above 0.5 it takes 1, otherwise 0.
        if (definition.isSwitch)
            out << " ;\n\t\tlv2:portProperty lv2:toggled ;\n"
                << "\t\tlv2:scalePoint [ rdfs:label \"Off\" ; rdf:value 0.0 ] , [ rdfs:label \"On\" ; rdf:value 1.0 ]";

        out << "\n\t] , [\n";
    }
}

// Has to come last, since its final "] ." ends both the port list and the plug-in's statement.
// With eight parameters these ports are 12, 13 and 14. All three are marked connectionOptional,
// which Plugin::run relies on being allowed: it checks each pointer before using it.
void hostPorts (std::ostream& out)
{
    out << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
        << "\t\tlv2:index " << enabledPort << " ;\n"
        << "\t\tlv2:symbol \"enabled\" ;\n"
        << "\t\tlv2:name \"Enabled\" ;\n"
        << "\t\tlv2:designation lv2:enabled ;\n"
        << "\t\tlv2:default 1.0 ;\n\t\tlv2:minimum 0.0 ;\n\t\tlv2:maximum 1.0 ;\n"
        << "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI\n"
        << "\t] , [\n"
        << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
        << "\t\tlv2:index " << freeWheelingPort << " ;\n"
        << "\t\tlv2:symbol \"freeWheeling\" ;\n"
        << "\t\tlv2:name \"Free Wheeling\" ;\n"
        << "\t\tlv2:designation lv2:freeWheeling ;\n"
        << "\t\tlv2:default 0.0 ;\n\t\tlv2:minimum 0.0 ;\n\t\tlv2:maximum 1.0 ;\n"
        << "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI\n"
        << "\t] , [\n"
        << "\t\ta lv2:OutputPort , lv2:ControlPort ;\n"
        << "\t\tlv2:index " << latencyPort << " ;\n"
        << "\t\tlv2:symbol \"latency\" ;\n"
        << "\t\tlv2:name \"Latency\" ;\n"
        << "\t\tlv2:designation lv2:latency ;\n"
        << "\t\tlv2:minimum 0.0 ;\n\t\tlv2:maximum 192000.0 ;\n"
        << "\t\tunits:unit units:frame ;\n"
        << "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer , lv2:connectionOptional , pprop:notOnGUI\n"
        << "\t] .\n";
}

// The panel keeps its size: the user cannot stretch it. Said in the
// manifest beside the UI's type, as well as in the UI's own file, since a
// host may read only what the manifest and the plug-in's file say of a UI
// (lilv loads the UI's file only when a host asks for it), and said as an
// optional feature, which every host takes, where some refuse a UI that
// requires ui:fixedSize.
const char* const fixedSizeFeature = "ui:noUserResize";

std::string manifest (const std::string& binary)
{
    std::ostringstream out;
    out << prefixes
        << "<" << pluginUri << ">\n\ta lv2:Plugin ;\n\tlv2:binary <" << fileIri (binary) << "> ;\n\trdfs:seeAlso <dsp.ttl> .\n\n"
        << "<" << uiUri << ">\n\ta ui:X11UI ;\n\tui:binary <" << fileIri (binary) << "> ;\n"
        << "\tlv2:optionalFeature " << fixedSizeFeature << " ;\n\trdfs:seeAlso <ui.ttl> .\n";
    return out.str();
}

std::string plugin (int minorVersion, int microVersion, const std::string& version)
{
    std::ostringstream out;
    out << prefixes
        // The property under which the state holds the plug-in's own chunk.
        << "<" << stateKey << ">\n\ta rdf:Property ;\n\trdfs:label \"" << productName << " state\" ;\n\trdfs:range atom:String .\n\n";
    groups (out);
    out << "<" << pluginUri << ">\n"
        // LV2's class for processors of the stereo image, under which hosts
        // file the plug-in.
        << "\ta lv2:Plugin , lv2:SpatialPlugin , doap:Project ;\n"
        << "\tdoap:name \"" << productName << "\" ;\n"
        << "\tdoap:maintainer [\n\t\ta foaf:Organization ;\n\t\tfoaf:name \"" << CORIEL_COMPANY_NAME << "\"\n\t] ;\n"
        << "\tdoap:release [\n\t\tdoap:revision \"" << version << "\"\n\t] ;\n"
        << "\tlv2:minorVersion " << minorVersion << " ;\n"
        << "\tlv2:microVersion " << microVersion << " ;\n"
        << "\tlv2:optionalFeature urid:map , lv2:hardRTCapable , opts:options , bufs:boundedBlockLength ;\n"
        << "\topts:supportedOption bufs:maxBlockLength ;\n"
        << "\tlv2:extensionData state:interface ;\n"
        << "\tui:ui <" << uiUri << "> ;\n"
        << "\tpg:mainInput <" << inputGroup << "> ;\n"
        << "\tpg:mainOutput <" << outputGroup << "> ;\n"
        << "\tlv2:port [\n";
    audioPorts (out);
    controlPorts (out);
    hostPorts (out);
    return out.str();
}

std::string ui()
{
    std::ostringstream out;
    out << prefixes << "<" << uiUri << ">\n"
        << "\tlv2:requiredFeature ui:parent , <http://lv2plug.in/ns/ext/instance-access> ;\n"
        << "\tlv2:optionalFeature ui:resize , " << fixedSizeFeature << " , ui:touch , opts:options ;\n"
        // The panel is drawn at the host's scale, which a host may change
        // later through the options interface.
        << "\topts:supportedOption ui:scaleFactor ;\n"
        << "\tlv2:extensionData ui:idleInterface , opts:interface .\n";
    return out.str();
}

bool writeFile (const std::string& path, const std::string& text)
{
    // Binary mode keeps the line ends as written on every build machine.
    std::ofstream file (path, std::ios::binary);
    file << text;
    // Closing flushes the buffered text, so a full disk shows up in the check below. A failed open
    // is caught there as well, since the stream stays in its failed state.
    file.close();

    if (! file)
        std::cerr << "coriel-lv2-turtle: cannot write " << path << "\n";

    return static_cast<bool> (file);
}

} // namespace

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::cerr << "usage: coriel-lv2-turtle BUNDLE_FOLDER BINARY_FILE_NAME VERSION\n";
        return 2;
    }

    const std::string folder = argv[1], binary = argv[2], version = argv[3];
    int major = 0, minor = 0, micro = 0;

    // All three numbers must be read: "1.4" gives two and is refused. Text after the third is
    // ignored here, so "1.4.2-beta" passes, and the whole string goes into doap:revision.
    if (std::sscanf (version.c_str(), "%d.%d.%d", &major, &minor, &micro) != 3)
    {
        std::cerr << "coriel-lv2-turtle: the version is not MAJOR.MINOR.MICRO: " << version << "\n";
        return 2;
    }

    // LV2 has no major version: a plug-in's URI names its major release.
    const bool written = writeFile (folder + "/manifest.ttl", manifest (binary))
                         && writeFile (folder + "/dsp.ttl", plugin (minor, micro, version))
                         && writeFile (folder + "/ui.ttl", ui());
    // 1 means a file could not be written, 2 above means bad arguments. Files written before the
    // failure stay in the folder.
    return written ? 0 : 1;
}
