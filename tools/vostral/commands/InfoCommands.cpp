/*
 * Prints what the strip offers: a table of its parameters, or its factory presets followed by the
 * user's own. Each command opens a short-lived session and prints the lists read when it opened,
 * without starting a stream. Failures to open the bundle leave as exceptions, so a normal return
 * is 0.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "commands/Commands.h"
#include "commands/ParameterText.h"
#include "commands/StripSettings.h"
#include "platform/au/UserPresets.h"
#include "protocol/VostralProtocol.h"

namespace vostral {

namespace {

// The separator goes in only once there is text, so an empty list gives an empty string.
std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

}  // namespace

int runParams(const std::string& bundle) {
    HostSession session(bundle);
    std::printf("%3s  %-16s %8s %8s %8s  %-8s %s\n", "ID", "NAME", "MIN", "MAX", "DEFAULT", "UNIT", "VALUES");
    for (const ParameterInfo& p : session.parameters()) {
        std::string values = joined(p.valueStrings);
        // A meter with value names "Off" and "On" shows "Off, On (meter, read-only)".
        if (p.readOnly) values = values.empty() ? "meter, read-only" : values + " (meter, read-only)";
        // A row holds at most 255 characters; a longer list of values is cut there.
        char row[256];
        std::snprintf(row, sizeof row, "%3u  %-16s %8s %8s %8s  %-8s %s", static_cast<unsigned>(p.id),
                      p.name.c_str(), ParameterText::number(p.minValue).c_str(),
                      ParameterText::number(p.maxValue).c_str(),
                      ParameterText::number(p.defaultValue).c_str(), ParameterText::unitName(p.unit).c_str(),
                      values.c_str());
        std::string text(row);
        // A parameter without value names ends in the padding of the UNIT column, which is trimmed
        // here. The ID is always printed, so a non-space character is always found.
        text.erase(text.find_last_not_of(' ') + 1);
        std::printf("%s\n", text.c_str());
    }
    return 0;
}

int runPresets(const std::string& bundle) {
    HostSession session(bundle);
    for (const PresetInfo& p : session.presets())
        std::printf("%3d  %s\n", static_cast<int>(p.number), p.name.c_str());
    const std::vector<std::string> own = StripSettings::userPresetNames();
    // The heading with the folder appears only when there is at least one user preset to list
    // under it.
    if (own.empty()) return 0;
    const zur::au::UserPresets presets(VostralComponent::kPresetFolder);
    std::printf("Your presets, in %s:\n", presets.folder().c_str());
    for (const std::string& name : own) std::printf("     %s\n", name.c_str());
    return 0;
}

}  // namespace vostral
