// Writes the bundle's description (manifest.ttl, vostral.ttl, presets.ttl) from the plug-in's own
// parameter and preset tables, so that what an LV2 host lists is what the plug-in object does.
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "VostralVersion.h"
#include "dsp/chain/VostralDSP.h"
#include "lv2/PortSymbol.h"
#include "lv2/VostralPorts.h"
#include "plugin/Vostral.h"

namespace {

using zur::lv2::portSymbol;
using zur::lv2::VostralPorts;
using zur::lv2::VostralRates;
using zur::lv2::VostralUris;

// Each of the three files is parsed on its own, so each begins with this block: writeManifest and
// writePresets put it out themselves, main does so for vostral.ttl. A prefix that a writer below
// uses has to be declared here, or the Turtle that uses it will not parse.
constexpr const char* kPrefixes =
    "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"
    "@prefix time: <http://lv2plug.in/ns/ext/time#> .\n"
    "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";

constexpr const char* kMaintainer = "Zurano";
// The licence travels in the bundle, so the statement and its text cannot part.
constexpr const char* kLicence = "LICENSE";

struct AudioPort {
    const char* symbol;
    const char* name;
};

// One plug-in of the bundle. inputs and outputs each need at least as many entries as channels
// says, because writeAudioPorts indexes them by channel without a check.
struct Variant {
    const char* uri;
    const char* name;
    unsigned channels;
    std::vector<AudioPort> inputs;
    std::vector<AudioPort> outputs;
};

// The manifest, the plug-in descriptions, the editor's notifications and each preset's appliesTo
// list all loop over this list, so an entry added here reaches them all. The audio writers treat
// one channel as mono and anything else as stereo, and kStereoChannels has two designations, so a
// variant has one or two channels.
const std::vector<Variant>& variants() {
    static const std::vector<Variant> list = {
        {VostralUris::kStereo,
         "Vostral",
         2,
         {{"in_l", "In L"}, {"in_r", "In R"}},
         {{"out_l", "Out L"}, {"out_r", "Out R"}}},
        {VostralUris::kMono, "Vostral Mono", 1, {{"in", "In"}}, {{"out", "Out"}}},
    };
    return list;
}

// A Turtle number that reads back as exactly this 32-bit float, always as a decimal or double literal
// (a bare "0" would be an xsd:integer).
std::string number(float value) {
    char text[32];
    // With no format given, to_chars picks the shortest text that reads back as the same float,
    // and it ignores the locale, so the decimal mark is always a point. 32 characters hold the
    // longest such float, and no terminator is written, which is why the string is built from the
    // end pointer.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    std::string s(text, end);
    // 20 comes out as "20" and becomes "20.0"; 0.5 already has its point; 100000 comes out as
    // "1e+05", which is a Turtle double as it stands. The value must be finite, since Turtle has
    // no number literal for infinity.
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

// A Turtle string literal with its quotes: the text 5" becomes "5\"". Only the quote and the
// backslash are escaped, so the text must be a single line, as this short form of literal may not
// hold a raw line break.
std::string quoted(const char* text) {
    std::string s = "\"";
    for (const char* p = text; *p; ++p) {
        if (*p == '"' || *p == '\\') s += '\\';
        s += *p;
    }
    return s + "\"";
}

// Null means that the unit has no term here, and writeParameterPort then leaves units:unit out.
// The result is a prefixed name, so it is written without quotes.
const char* unitUri(AudioUnitParameterUnit unit) {
    switch (unit) {
        case kAudioUnitParameterUnit_Decibels:
            return "units:db";
        case kAudioUnitParameterUnit_Hertz:
            return "units:hz";
        case kAudioUnitParameterUnit_Percent:
            return "units:pc";
        case kAudioUnitParameterUnit_Seconds:
            return "units:s";
        case kAudioUnitParameterUnit_Milliseconds:
            return "units:ms";
        default:
            return nullptr;
    }
}

// The order counts as well as the words: "Off" has to be the first label, the one for the lower
// value, since a toggled port reads zero as off. The labels are wrapped in std::string so that
// their text is compared and not their addresses.
bool isSwitch(const zur::ParamDef& def) {
    return def.valueStrings.size() == 2 && std::string(def.valueStrings[0]) == "Off" &&
           std::string(def.valueStrings[1]) == "On";
}

// The modules as hosts group their controls: each group starts at its first parameter and runs to the
// next group's.
struct PortGroup {
    uint32_t first;
    const char* symbol;
    const char* name;
};

// Entries must stay in ascending order of their first parameter, because groupOf keeps the last
// one that starts at or below an id. The symbol also ends the group's URI, so it must be unique
// and may hold only characters that are valid in both places.
constexpr PortGroup kGroups[] = {
    {VostralParam::kPreamp, "preamp", "Preamp"},
    {VostralParam::kGate, "gate", "Gate"},
    {VostralParam::kDeEsser, "de_esser", "De-esser"},
    {VostralParam::kOpto, "opto", "Opto compressor"},
    {VostralParam::kEq, "eq", "EQ"},
    {VostralParam::kThreeTubeSat, "tube_sat", "3-tube saturation"},
    {VostralParam::kDensity, "density", "Density"},
    {VostralParam::kMidSide, "mid_side", "Mid-side"},
    {VostralParam::kReverb, "reverb", "Monitor reverb"},
    {VostralParam::kDelay, "delay", "Monitor delay"},
    {VostralParam::kOutput, "output", "Output"},
    {VostralParam::kInputMeter, "meters", "Meters"},
};

std::string groupUri(const PortGroup& group) {
    return std::string(VostralUris::kGroupPrefix) + group.symbol;
}

// Walks the whole table and lets later matches replace earlier ones. If groups started at 0, 4 and
// 9, id 6 would match the first two and get the second. An id below every start falls back to the
// first group, so there is a result for any id.
const PortGroup& groupOf(uint32_t id) {
    const PortGroup* found = &kGroups[0];
    for (const PortGroup& g : kGroups)
        if (g.first <= id) found = &g;
    return *found;
}

// Knobs the editor turns on a logarithmic taper: frequencies and the gate's release time.
bool isLogarithmic(uint32_t id) {
    // An id listed here needs a range that stays above zero, as a logarithmic scale cannot reach
    // zero.
    switch (id) {
        case VostralParam::kGateRelease:
        case VostralParam::kDeEssFreq:
        case VostralParam::kEqLowFreq:
        case VostralParam::kEqMidFreq:
        case VostralParam::kEqHighFreq:
            return true;
        default:
            return false;
    }
}

// LOW CUT counts octaves above 20 Hz and glides between them, so presets hold fractions (2.5 is 113 Hz):
// its whole steps are labelled, as the editor's knob labels them, without making it a list of choices.
constexpr const char* kLowCutLabels[] = {"Off", "40 Hz", "80 Hz", "160 Hz", "320 Hz"};

void writeScalePoints(std::ostream& out, const zur::ParamDef& def, const char* const* labels, size_t count) {
    // Label i stands for the minimum plus i, so the labels must follow the values in whole steps.
    // With a minimum of 0, the low cut's "80 Hz" lands on 2.0, two octaves above 20 Hz. Each point
    // opens with its own " ;" to continue the port's property list, so a count of zero leaves the
    // port's text intact.
    for (size_t i = 0; i < count; ++i)
        out << " ;\n        lv2:scalePoint [ rdfs:label " << quoted(labels[i]) << " ; rdf:value "
            << number(def.minValue + static_cast<float>(i)) << " ]";
}

// The index is at once the parameter's id and its LV2 port index, which lets the group and the
// special cases be looked up from it. Read-only parameters, such as meters, become output ports.
// The fixed properties end without a separator, and every optional one after them brings its own "
// ;" in front.
void writeParameterPort(std::ostream& out, uint32_t index, const zur::ParamDef& def) {
    const bool input = !def.readOnly;
    out << "    lv2:port [\n"
        << "        a lv2:" << (input ? "InputPort" : "OutputPort") << " , lv2:ControlPort ;\n"
        << "        lv2:index " << index << " ;\n"
        << "        lv2:symbol " << quoted(portSymbol(def.name).c_str()) << " ;\n"
        << "        lv2:name " << quoted(def.name) << " ;\n"
        << "        pg:group <" << groupUri(groupOf(index)) << "> ;\n"
        << "        lv2:default " << number(def.defaultValue) << " ;\n"
        << "        lv2:minimum " << number(def.minValue) << " ;\n"
        << "        lv2:maximum " << number(def.maxValue);
    if (const char* unit = unitUri(def.unit)) out << " ;\n        units:unit " << unit;
    if (isLogarithmic(index)) out << " ;\n        lv2:portProperty pprop:logarithmic";
    // Toggles are tested first, so a two-label switch is not described as an enumeration too.
    // kMonoSource is a toggle whatever its labels say, and a toggle's labels are not written.
    if (isSwitch(def) || index == VostralParam::kMonoSource) {
        out << " ;\n        lv2:portProperty lv2:toggled";
    } else if (!def.valueStrings.empty()) {
        std::vector<const char*> labels(def.valueStrings.begin(), def.valueStrings.end());
        out << " ;\n        lv2:portProperty lv2:integer , lv2:enumeration";
        writeScalePoints(out, def, labels.data(), labels.size());
    } else if (index == VostralParam::kLowCut) {
        writeScalePoints(out, def, kLowCutLabels, std::size(kLowCutLabels));
    }
    out << "\n    ] ;\n";
}

void writeGroups(std::ostream& out) {
    // These are statements of their own, shared by both plug-ins, so they are written once and
    // only after writePlugin has ended its last subject with a full stop.
    for (const PortGroup& g : kGroups)
        out << "<" << groupUri(g) << ">\n    a pg:Group ;\n    lv2:symbol " << quoted(g.symbol)
            << " ;\n    lv2:name " << quoted(g.name) << " ;\n    rdfs:label " << quoted(g.name) << " .\n\n";
}

// The largest latency any supported rate gives, for the latency port's range.
int largestLatency() {
    // The figure is read from the real chain, after prepare has told it the rate, so a change to
    // the processing carries over to the port's range without an edit here. The range holds as
    // long as the delay in samples is greatest at the highest rate.
    zur::VostralDSP chain;
    chain.prepare(VostralRates::kHighest);
    return chain.latencySamples();
}

void writeHostPorts(std::ostream& out) {
    // These ports have the same indices in both variants, so no Variant is passed. "enabled"
    // defaults to 1, so a host that never sets the port leaves the plug-in working. The control
    // port is optional to connect, so the plug-in may find no buffer there.
    out << "    lv2:port [\n"
        << "        a lv2:OutputPort , lv2:ControlPort ;\n"
        << "        lv2:index " << VostralPorts::kLatency << " ;\n"
        << "        lv2:symbol \"latency\" ;\n"
        << "        lv2:name \"Latency\" ;\n"
        << "        lv2:designation lv2:latency ;\n"
        << "        lv2:minimum 0 ;\n"
        << "        lv2:maximum " << largestLatency() << " ;\n"
        << "        units:unit units:frame ;\n"
        << "        lv2:portProperty lv2:integer , lv2:reportsLatency , pprop:notOnGUI\n"
        << "    ] , [\n"
        << "        a lv2:InputPort , lv2:ControlPort ;\n"
        << "        lv2:index " << VostralPorts::kFreeWheeling << " ;\n"
        << "        lv2:symbol \"free_wheeling\" ;\n"
        << "        lv2:name \"Free-wheeling\" ;\n"
        << "        lv2:designation lv2:freeWheeling ;\n"
        << "        lv2:default 0 ;\n"
        << "        lv2:minimum 0 ;\n"
        << "        lv2:maximum 1 ;\n"
        << "        lv2:portProperty lv2:toggled , pprop:notOnGUI\n"
        << "    ] , [\n"
        << "        a lv2:InputPort , lv2:ControlPort ;\n"
        << "        lv2:index " << VostralPorts::kEnabled << " ;\n"
        << "        lv2:symbol \"enabled\" ;\n"
        << "        lv2:name \"Enabled\" ;\n"
        << "        lv2:designation lv2:enabled ;\n"
        << "        lv2:default 1 ;\n"
        << "        lv2:minimum 0 ;\n"
        << "        lv2:maximum 1 ;\n"
        << "        lv2:portProperty lv2:toggled , pprop:notOnGUI\n"
        << "    ] , [\n"
        << "        a lv2:InputPort , atom:AtomPort ;\n"
        << "        lv2:index " << VostralPorts::kControl << " ;\n"
        << "        lv2:symbol \"control\" ;\n"
        << "        lv2:name \"Control\" ;\n"
        << "        atom:bufferType atom:Sequence ;\n"
        << "        atom:supports time:Position ;\n"
        << "        lv2:designation lv2:control ;\n"
        << "        lv2:portProperty lv2:connectionOptional\n"
        << "    ] ;\n";
}

// The audio ports form the main input and output groups, channel by channel, so hosts route them right.
const char* const kStereoChannels[] = {"pg:left", "pg:right"};

// Gives for example "mono_in" or "stereo_out" after the prefix. Both variants are described in one
// file, so sharing a URI would make one group mono and stereo at once. writePlugin,
// writeAudioPorts and writeAudioGroups all take the URI from here, which keeps references and
// definitions equal.
std::string audioGroupUri(const Variant& v, bool input) {
    return std::string(VostralUris::kGroupPrefix) + (v.channels == 1 ? "mono_" : "stereo_") +
           (input ? "in" : "out");
}

void writeAudioGroups(std::ostream& out, const Variant& v) {
    for (const bool input : {true, false})
        out << "<" << audioGroupUri(v, input) << ">\n    a "
            << (v.channels == 1 ? "pg:MonoGroup" : "pg:StereoGroup")
            << " , pg:" << (input ? "InputGroup" : "OutputGroup") << " ;\n    lv2:symbol "
            << quoted(input ? "in" : "out") << " ;\n    lv2:name " << quoted(input ? "Input" : "Output")
            << " ;\n    rdfs:label " << quoted(input ? "Input" : "Output") << " .\n\n";
}

void writeAudioPorts(std::ostream& out, const Variant& v) {
    // index is the port's place in the plug-in, channel its place in the group; a mono port is the
    // centre whatever its channel.
    auto port = [&](uint32_t index, unsigned channel, const AudioPort& p, bool input) {
        out << "    lv2:port [\n"
            << "        a lv2:" << (input ? "InputPort" : "OutputPort") << " , lv2:AudioPort ;\n"
            << "        lv2:index " << index << " ;\n"
            << "        lv2:symbol " << quoted(p.symbol) << " ;\n"
            << "        lv2:name " << quoted(p.name) << " ;\n"
            << "        pg:group <" << audioGroupUri(v, input) << "> ;\n"
            << "        lv2:designation " << (v.channels == 1 ? "pg:center" : kStereoChannels[channel])
            << "\n"
            << "    ] ;\n";
    };
    for (unsigned c = 0; c < v.channels; ++c) port(VostralPorts::audioInput(c), c, v.inputs[c], true);
    // An output's index depends on the channel count as well as the channel, so the count is
    // passed along here, as it is for the heartbeat and preset ports.
    for (unsigned c = 0; c < v.channels; ++c)
        port(VostralPorts::audioOutput(v.channels, c), c, v.outputs[c], false);
}

// The ports the editor follows the plug-in by; hosts need not show them.
void writeEditorPorts(std::ostream& out, const Variant& v, size_t presetCount) {
    // This list ends in a full stop where the other port writers end in a semicolon: it closes the
    // plug-in's subject, so it must come last in writePlugin. The heartbeat's top value is one
    // below its wrap point. The preset port runs from -1 to the last factory index, so 12 presets
    // give -1 to 11; the count is unsigned and must be at least 1.
    out << "    lv2:port [\n"
        << "        a lv2:OutputPort , lv2:ControlPort ;\n"
        << "        lv2:index " << VostralPorts::heartbeat(v.channels) << " ;\n"
        << "        lv2:symbol \"heartbeat\" ;\n"
        << "        lv2:name \"Heartbeat\" ;\n"
        << "        lv2:minimum 0 ;\n"
        << "        lv2:maximum " << VostralPorts::kHeartbeatWrap - 1 << " ;\n"
        << "        lv2:portProperty lv2:integer , pprop:notOnGUI\n"
        << "    ] , [\n"
        << "        a lv2:OutputPort , lv2:ControlPort ;\n"
        << "        lv2:index " << VostralPorts::presetNumber(v.channels) << " ;\n"
        << "        lv2:symbol \"preset\" ;\n"
        << "        lv2:name \"Preset\" ;\n"
        << "        lv2:minimum -1 ;\n"
        << "        lv2:maximum " << presetCount - 1 << " ;\n"
        << "        lv2:portProperty lv2:integer , pprop:notOnGUI\n"
        << "    ] .\n";
}

// The editor's output ports: the meters, the heartbeat and the present preset.
std::vector<std::string> notifiedSymbols(const std::vector<zur::ParamDef>& params) {
    // These must match the symbols the ports are declared with: the meters go through the same
    // portSymbol call as in writeParameterPort, and the last two repeat the literals in
    // writeEditorPorts. A symbol changed in one place only would cut the editor off from that
    // port.
    std::vector<std::string> symbols;
    for (uint32_t id = VostralPorts::kFirstMeter; id < VostralPorts::kFirstMeter + VostralPorts::kMeters;
         ++id)
        symbols.push_back(portSymbol(params[id].name));
    symbols.push_back("heartbeat");
    symbols.push_back("preset");
    return symbols;
}

// One X11 editor for both plug-ins. It reaches the plug-in only through the host's port writes and
// events, so a host may run it in a process of its own.
void writeEditor(std::ostream& out, const std::vector<zur::ParamDef>& params) {
    // By default a host reports only control inputs to an editor, so each output port the editor
    // follows needs a ui:portNotification. An entry names one plug-in and one symbol, hence the
    // loop over variants and symbols.
    out << "<" << VostralUris::kUi << ">\n"
        << "    a ui:X11UI ;\n"
        << "    ui:binary <" << VostralUris::kUiBinary << "> ;\n"
        << "    lv2:optionalFeature ui:parent , ui:resize , ui:touch , ui:idleInterface , opts:options ;\n"
        << "    lv2:extensionData ui:idleInterface ;\n"
        << "    opts:supportedOption ui:scaleFactor";
    for (const auto& v : variants())
        for (const std::string& symbol : notifiedSymbols(params))
            out << " ;\n    ui:portNotification [ ui:plugin <" << v.uri << "> ; lv2:symbol "
                << quoted(symbol.c_str()) << " ; ui:protocol ui:floatProtocol ]";
    out << " .\n\n";
}

void writePlugin(std::ostream& out, const Variant& v, const std::vector<zur::ParamDef>& params,
                 size_t presetCount) {
    // Opens the plug-in's subject, which stays open through all the port writers until
    // writeEditorPorts ends it. Both version numbers are doubled: a release with minor 3 and patch
    // 2 is listed as minor 6, micro 4.
    out << "<" << v.uri << ">\n"
        << "    a lv2:Plugin , lv2:DynamicsPlugin , doap:Project ;\n"
        << "    doap:name " << quoted(v.name) << " ;\n"
        << "    doap:maintainer [ a foaf:Organization ; foaf:name " << quoted(kMaintainer) << " ] ;\n"
        << "    doap:license <" << kLicence << "> ;\n"
        << "    rdfs:comment \"Channel strip for tracking vocals and instruments. Reverb and delay are "
           "heard while monitoring, never recorded in an export.\" ;\n"
        // Hosts read an odd minor or micro version as a development build, so releases map to even ones.
        << "    lv2:minorVersion " << 2 * VOSTRAL_VERSION_MINOR << " ;\n"
        << "    lv2:microVersion " << 2 * VOSTRAL_VERSION_PATCH << " ;\n"
        << "    lv2:optionalFeature lv2:hardRTCapable , urid:map ;\n"
        << "    lv2:extensionData state:interface ;\n"
        << "    ui:ui <" << VostralUris::kUi << "> ;\n"
        << "    pg:mainInput <" << audioGroupUri(v, true) << "> ;\n"
        << "    pg:mainOutput <" << audioGroupUri(v, false) << "> ;\n";
    // Covers the knobs and the meters in one run from port 0. The table must have an entry for
    // every id up to the last meter, as it is indexed directly.
    for (uint32_t id = 0; id < VostralPorts::kFirstMeter + VostralPorts::kMeters; ++id)
        writeParameterPort(out, id, params[id]);
    writeHostPorts(out);
    writeAudioPorts(out, v);
    writeEditorPorts(out, v, presetCount);
    out << "\n";
}

// The manifest and presets.ttl both build the URI here, so they speak of the same preset. Names
// must give different symbols, or two presets would merge into one subject holding both sets of
// values.
std::string presetUri(const char* name) {
    return VostralUris::kPresetPrefix + portSymbol(name);
}

std::string appliesTo() {
    std::string s;
    // An empty result marks the first entry, which gets no comma: two variants give "<first> ,
    // <second>".
    for (const auto& v : variants()) s += (s.empty() ? "<" : " , <") + std::string(v.uri) + ">";
    return s;
}

void writeManifest(std::ostream& out, const std::vector<zur::PresetDef>& presets) {
    // A host reads the manifest to discover what the bundle offers, then follows rdfs:seeAlso for
    // the details. That is why type, binary and appliesTo are given here although the other files
    // repeat some of them.
    out << kPrefixes;
    for (const auto& v : variants())
        out << "<" << v.uri << ">\n    a lv2:Plugin ;\n    lv2:binary <" << VostralUris::kBinary
            << "> ;\n    rdfs:seeAlso <vostral.ttl> .\n\n";
    out << "<" << VostralUris::kUi << ">\n    a ui:X11UI ;\n    ui:binary <" << VostralUris::kUiBinary
        << "> ;\n    rdfs:seeAlso <vostral.ttl> .\n\n";
    for (const auto& p : presets)
        out << "<" << presetUri(p.name) << ">\n    a pset:Preset ;\n    lv2:appliesTo " << appliesTo()
            << " ;\n    rdfs:seeAlso <presets.ttl> .\n\n";
}

void writePresets(std::ostream& out, const std::vector<zur::PresetDef>& presets,
                  const std::vector<zur::ParamDef>& params) {
    out << kPrefixes;
    for (const auto& p : presets) {
        out << "<" << presetUri(p.name) << ">\n"
            << "    a pset:Preset ;\n"
            << "    lv2:appliesTo " << appliesTo() << " ;\n"
            << "    rdfs:label " << quoted(p.name);
        // Values belong to parameters by position. A preset with fewer values names only the first
        // ports and says nothing of the rest; one with more is cut at kParameters.
        for (size_t id = 0; id < p.values.size() && id < VostralPorts::kParameters; ++id)
            out << " ;\n    lv2:port [ lv2:symbol " << quoted(portSymbol(params[id].name).c_str())
                << " ; pset:value " << number(p.values[id]) << " ]";
        out << " .\n\n";
    }
}

bool writeFile(const std::string& path, const std::string& text) {
    // Binary mode keeps the line ends as plain newlines on every platform, and an existing file is
    // replaced.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // Closing comes before the test because buffered text may reach the disk only now, so a full
    // disk can show up this late. The stream keeps its failed state, so the one test also covers a
    // file that did not open.
    file.close();
    if (file) return true;
    std::fprintf(stderr, "Could not write %s.\n", path.c_str());
    return false;
}

}  // namespace

// Builds all three texts in memory from one reading of the tables, then writes them. The exit code
// is 0 on success, 1 when a file could not be written and 2 for a wrong argument count, so a build
// step can stop on it.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s BUNDLE_FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const auto params = Vostral::parameterTable();
    const auto presets = Vostral::factoryPresets();

    std::ostringstream manifest, plugins, presetText;
    writeManifest(manifest, presets);
    // vostral.ttl is put together from several writers, so the prefixes are written here, once,
    // ahead of them all. Both plug-ins come first, then the groups they refer to and the editor;
    // Turtle lets a reference precede its definition.
    plugins << kPrefixes;
    for (const auto& v : variants()) writePlugin(plugins, v, params, presets.size());
    writeGroups(plugins);
    for (const auto& v : variants()) writeAudioGroups(plugins, v);
    writeEditor(plugins, params);
    writePresets(presetText, presets, params);

    // The first failure stops the rest, and files already written stay. The folder must exist
    // beforehand, since opening a file does not create it.
    const bool ok = writeFile(folder + "/manifest.ttl", manifest.str()) &&
                    writeFile(folder + "/vostral.ttl", plugins.str()) &&
                    writeFile(folder + "/presets.ttl", presetText.str());
    return ok ? 0 : 1;
}
