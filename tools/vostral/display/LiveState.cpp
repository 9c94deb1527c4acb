/*
 * Keeps a strip's settings between live runs, in a file the user named or in one remembered per
 * client name. The constructor settles which; restore loads it into the session at the start, and
 * save writes the session's state back to the same path.
 */
#include "display/LiveState.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "UserError.h"
#include "audio/AtomicOutput.h"
#include "commands/StateFile.h"

namespace vostral {

namespace {

// The user's state folder as XDG names it: an absolute $XDG_STATE_HOME, else ~/.local/state.
std::string stateHome() {
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (xdg != nullptr && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/')
        throw UserError(
            "Neither XDG_STATE_HOME nor HOME names a folder to keep the strip's state in; "
            "give --state FILE.");
    return std::string(home) + "/.local/state";
}

// Makes a client name one plain path component: "a/b" becomes "a_b", ".." becomes "_." and an
// empty name "_". The unsigned cast keeps UTF-8 bytes, negative where char is signed, from passing
// for control characters.
std::string safeFileName(const std::string& name) {
    std::string safe = name.empty() ? "_" : name;
    for (char& ch : safe)
        if (ch == '/' || ch == '\\' || static_cast<unsigned char>(ch) < 0x20) ch = '_';
    if (safe[0] == '.') safe[0] = '_';
    return safe;
}

}  // namespace

LiveState::LiveState(const std::string& explicitFile, const std::string& clientName, bool fresh)
    : path_(explicitFile.empty() ? rememberedPath(clientName) : explicitFile),
      remembered_(explicitFile.empty()),
      fresh_(fresh) {}

std::string LiveState::rememberedPath(const std::string& clientName) {
    return stateHome() + "/vostral/live/" + safeFileName(clientName) + ".aupreset";
}

bool LiveState::restore(HostSession& session) const {
    if (fresh_ || !std::filesystem::exists(path_)) return false;
    try {
        const CFRef<CFDictionaryRef> state = StateFile::read(path_);
        const OSStatus status = session.restoreState(state.get());
        // Thrown inside the try so that a rejected state is handled like an unreadable file.
        if (status != noErr)
            throw UserError("The strip did not accept the state in " + path_ + " (status " +
                            std::to_string(status) + ").");
    } catch (const UserError& e) {
        // A file the user named must load, so its error goes on to the caller; a remembered one
        // only costs a warning.
        if (!remembered_) throw;
        std::fprintf(stderr, "vostral: starting afresh: %s\n", e.what());
        return false;
    }
    return true;
}

// Writes even when restore was skipped for a fresh start, so that run's settings replace the
// earlier ones.
void LiveState::save(const HostSession& session) const {
    const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
    if (remembered_) AtomicOutput::makeFolder(folder.string());
    const CFRef<CFPropertyListRef> state = session.copyState();
    StateFile::write(path_, state.get());
}

}  // namespace vostral
