/*
 * Saves a strip's state to a file and prints what a saved file holds. Saving applies the settings
 * to a fresh session and writes the state copied out afterwards, so the file holds their combined
 * result. Showing does not load the file into the session, which only supplies names, units and
 * value strings for the stored IDs.
 */
#include <cmath>
#include <cstdio>

#include "commands/Commands.h"
#include "commands/ParameterText.h"
#include "commands/StateFile.h"

namespace vostral {

namespace {

// The pointer refers into the vector passed in and is valid only as long as that is; null means
// the ID is not there.
const ParameterInfo* parameterWithId(const std::vector<ParameterInfo>& parameters, UInt32 id) {
    for (const ParameterInfo& p : parameters)
        if (p.id == id) return &p;
    return nullptr;
}

// "24", "-48 dB", "1 (On)"; a value string when the value sits on one of its steps.
std::string valueText(const ParameterInfo& p, float value) {
    // Value strings count from minValue: with a minimum of 1 and the strings Off and On, 2 is step
    // 1 and reads "2 (On)". Values between steps or past the last string get number and unit
    // instead.
    const float step = value - p.minValue;
    if (!p.valueStrings.empty() && step >= 0.0f && step == std::floor(step) &&
        step < static_cast<float>(p.valueStrings.size()))
        return ParameterText::number(value) + " (" + p.valueStrings[static_cast<size_t>(step)] + ")";
    return ParameterText::withUnit(value, p.unit);
}

}  // namespace

int runStateSave(const std::string& bundle, const StateSaveCommand& command) {
    HostSession session(bundle);
    command.settings.applyTo(session);
    const CFRef<CFPropertyListRef> state = session.copyState();
    StateFile::write(command.file, state.get());
    std::printf("%s: state \"%s\" saved\n", command.file.c_str(),
                StateFile::name(static_cast<CFDictionaryRef>(state.get())).c_str());
    return 0;
}

int runStateShow(const std::string& bundle, const std::string& file) {
    // Read first, so a bad file is reported before a session is created.
    const CFRef<CFDictionaryRef> state = StateFile::read(file);
    HostSession session(bundle);
    SInt32 version = 0;
    std::printf("name:       %s\n", StateFile::name(state.get()).c_str());
    std::printf("component:  %s %s %s\n", StateFile::code(state.get(), "type").c_str(),
                StateFile::code(state.get(), "subtype").c_str(),
                StateFile::code(state.get(), "manufacturer").c_str());
    if (StateFile::integer(state.get(), "version", version))
        std::printf("version:    %d\n", static_cast<int>(version));
    const std::vector<StateFile::Entry> entries = StateFile::entries(state.get());
    std::printf("values:     %zu\n", entries.size());
    for (const StateFile::Entry& e : entries) {
        const ParameterInfo* p = parameterWithId(session.parameters(), e.id);
        // An unknown ID still gets a line, which keeps the list in step with the count above.
        if (p == nullptr)
            std::printf("  %-16s %s (unknown ID %u)\n", "?", ParameterText::number(e.value).c_str(),
                        static_cast<unsigned>(e.id));
        else
            std::printf("  %-16s %s\n", p->name.c_str(), valueText(*p, e.value).c_str());
    }
    return 0;
}

}  // namespace vostral
