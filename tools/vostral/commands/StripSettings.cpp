/*
 * Turns preset, state file and NAME=VALUE texts into changes to a session. applyTo() first
 * resolves the names, reads the files and parses the values, throwing UserError for a bad one, and
 * only then touches the session. It goes from the broadest change to the narrowest, so a single
 * value overrides what a preset or state brought along. Name lookups ignore case, and a failed one
 * ends in a message that helps the user find the right name.
 */
#include "commands/StripSettings.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "UserError.h"
#include "commands/NameMatch.h"
#include "commands/ParameterText.h"
#include "commands/StateFile.h"
#include "platform/au/UserPresets.h"
#include "protocol/VostralProtocol.h"

namespace vostral {

namespace {

// Blank text returns early because npos is no usable start. In "  -3 dB " the first kept character
// is at 2 and the last at 6, which makes a length of 5.
std::string trim(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

bool allDigits(const std::string& s) {
    if (s.empty()) return false;
    // The cast matters: isdigit is undefined for a negative char, which a non-ASCII byte can be.
    for (char ch : s)
        if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
    return true;
}

// "did you mean ...?" or where to find the list.
std::string suggestion(const std::vector<std::string>& close, const char* listCommand) {
    if (!close.empty()) return "; did you mean " + NameMatch::quotedList(close) + "?";
    return std::string("; `vostral ") + listCommand + "` lists them.";
}

// A number, optionally followed by the parameter's unit ("-3 dB", "5600Hz"); false when it is not one.
bool parseNumber(const std::string& text, AudioUnitParameterUnit unit, float& value) {
    const char* begin = text.c_str();
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    // strtod also reads "inf" and "nan", which are refused here; end == begin means it found no
    // number at all.
    if (end == begin || !std::isfinite(v)) return false;
    const std::string rest = trim(end);
    const std::string symbol = ParameterText::unitSymbol(unit);
    // The unit may be left out but not be wrong: for decibels "-3" and "-3 db" pass and "-3 Hz"
    // does not. Where the unit has no symbol, any trailing text is refused.
    if (!rest.empty() && (symbol.empty() || !NameMatch::equalIgnoringCase(rest, symbol))) return false;
    value = static_cast<float>(v);
    // A finite double such as 1e300 lies beyond the range of a float, hence the second test.
    return std::isfinite(value);
}

// The unit appears once, after the maximum: "-24 to 24 dB".
std::string rangeText(const ParameterInfo& p) {
    return ParameterText::number(p.minValue) + " to " + ParameterText::withUnit(p.maxValue, p.unit);
}

// The result refers into the caller's vector, which has to outlive it. If two parameters share a
// name, the first one wins.
const ParameterInfo& findParameter(const std::string& name, const std::vector<ParameterInfo>& parameters) {
    std::vector<std::string> names;
    for (const ParameterInfo& p : parameters) names.push_back(p.name);
    const int index = NameMatch::find(name, names);
    if (index < 0)
        throw UserError("There is no parameter \"" + name + "\"" +
                        suggestion(NameMatch::closeMatches(name, names), "params"));
    return parameters[static_cast<size_t>(index)];
}

float parseValue(const std::string& text, const ParameterInfo& p) {
    // Value strings come before numbers, so one that looks like a number wins: with a minimum of 0
    // and the strings "2", "4" and "8", the text "4" gives 1.
    const int index = NameMatch::find(text, p.valueStrings);
    if (index >= 0) return p.minValue + static_cast<float>(index);
    float value = 0.0f;
    if (!parseNumber(text, p.unit, value)) {
        if (p.valueStrings.empty())
            throw UserError(p.name + " takes a number from " + rangeText(p) + ", not \"" + text + "\".");
        const std::vector<std::string> close = NameMatch::closeMatches(text, p.valueStrings);
        if (!close.empty())
            throw UserError(p.name + " has no value \"" + text + "\"; did you mean " +
                            NameMatch::quotedList(close) + "?");
        throw UserError(p.name + " has no value \"" + text + "\"; it takes " +
                        NameMatch::quotedList(p.valueStrings) + ", or a number from " + rangeText(p) + ".");
    }
    // Both ends of the range are allowed.
    if (value < p.minValue || value > p.maxValue)
        throw UserError(p.name + " takes " + rangeText(p) + ", not " + text + ".");
    return value;
}

// A refusal here can come after the session has changed: if the state file is rejected, a preset
// applied before it stays in place.
void restore(HostSession& session, CFDictionaryRef state, const std::string& from) {
    const OSStatus status = session.restoreState(state);
    if (status != noErr)
        throw UserError("The strip did not accept the state in " + from +
                        ": it was saved by another component or version (status " + std::to_string(status) +
                        ").");
}

}  // namespace

// Digits alone mean a factory number whenever there are factory presets and are then not tried as
// a name. Other text is looked up among the factory names first, so these win over a user preset
// of the same name. The result carries either a factory number or, with -1 in its place, a user
// preset's name.
PresetChoice StripSettings::resolvePreset(const std::string& text, const std::vector<PresetInfo>& presets,
                                          const std::vector<std::string>& userNames) {
    const std::string wanted = trim(text);
    if (presets.empty() && userNames.empty()) throw UserError("The strip has no factory presets.");
    if (allDigits(wanted) && !presets.empty()) {
        // Nine digits fit even a 32-bit long. Longer texts become -1, which is meant to match no
        // preset and so leads to the error below.
        const long number = wanted.size() < 10 ? std::atol(wanted.c_str()) : -1;
        for (const PresetInfo& p : presets)
            if (p.number == number) return {p.number, {}};
        throw UserError("There is no factory preset number " + wanted + "; they are numbered " +
                        std::to_string(presets.front().number) + " to " +
                        std::to_string(presets.back().number) + ".");
    }
    std::vector<std::string> names;
    for (const PresetInfo& p : presets) names.push_back(p.name);
    const int index = NameMatch::find(wanted, names);
    if (index >= 0) return {presets[static_cast<size_t>(index)].number, {}};
    const int own = NameMatch::find(wanted, userNames);
    if (own >= 0) return {-1, userNames[static_cast<size_t>(own)]};
    // Joined only now, for the suggestions: an index into the longer list would no longer fit
    // presets.
    names.insert(names.end(), userNames.begin(), userNames.end());
    throw UserError(
        std::string(userNames.empty() ? "There is no factory preset \"" : "There is no preset \"") + wanted +
        "\"" + suggestion(NameMatch::closeMatches(wanted, names), "presets"));
}

std::vector<std::string> StripSettings::userPresetNames() {
    return zur::au::UserPresets(VostralComponent::kPresetFolder).names();
}

ParameterSetting StripSettings::parseSetting(const std::string& text,
                                             const std::vector<ParameterInfo>& parameters) {
    // The first '=' splits the text, so a value may contain another one but a name cannot.
    const size_t equals = text.find('=');
    if (equals == std::string::npos) throw UserError("--set takes NAME=VALUE, not \"" + text + "\".");
    const std::string name = trim(text.substr(0, equals));
    const std::string valueText = trim(text.substr(equals + 1));
    const ParameterInfo& p = findParameter(name, parameters);
    if (p.readOnly) throw UserError(p.name + " is a meter that the strip writes itself; it cannot be set.");
    if (valueText.empty()) throw UserError("--set \"" + text + "\" gives " + p.name + " no value.");
    return {p.id, parseValue(valueText, p)};
}

void StripSettings::applyTo(HostSession& session) const {
    const bool hasPreset = !trim(preset).empty();
    const PresetChoice choice =
        hasPreset ? resolvePreset(preset, session.presets(), userPresetNames()) : PresetChoice{};
    CFRef<CFDictionaryRef> userPreset;
    if (!choice.userName.empty()) {
        const zur::au::UserPresets presets(VostralComponent::kPresetFolder);
        userPreset = StateFile::read(
            (presets.folder() / (choice.userName + zur::au::UserPresets::kExtension)).string());
    }
    CFRef<CFDictionaryRef> state;
    if (!stateFile.empty()) state = StateFile::read(stateFile);
    // Parsing them all up front means a typo in the last setting is reported before anything has
    // changed.
    std::vector<ParameterSetting> settings;
    for (const std::string& text : sets) settings.push_back(parseSetting(text, session.parameters()));

    if (choice.factory >= 0) session.choosePreset(choice.factory);
    if (userPreset) restore(session, userPreset.get(), "the preset \"" + choice.userName + "\"");
    if (state) restore(session, state.get(), stateFile);
    // Applied in the order given, so the last of several settings for one parameter wins.
    for (const ParameterSetting& s : settings) session.setParameter(s.id, s.value);
}

}  // namespace vostral
