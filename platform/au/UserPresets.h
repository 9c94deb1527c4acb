// Not part of the platform's C interface: where a user's own presets of one plug-in live and how they are
// kept. Each is a `.aupreset` file (the plug-in's class-info dictionary as an XML property list) named
// after the preset, in <data folder>/<plug-in>/Presets, the data folder being an absolute $XDG_DATA_HOME,
// else ~/.local/share. Any thread; nothing is cached, so every call sees what another process wrote.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/MacTypes.h"

namespace zur::au {

class ZUR_EXPORT UserPresets {
  public:
    static constexpr const char* kExtension = ".aupreset";

    explicit UserPresets(std::string plugin);

    // Empty when neither XDG_DATA_HOME nor HOME names an absolute folder.
    std::filesystem::path folder() const;
    // The presets' names, ordered as a person reads a list (case aside); files that are not presets,
    // hidden or named unsafely are left out.
    std::vector<std::string> names() const;
    // A name a preset can be kept under: not empty, at most kMaxNameBytes bytes, no slash, no control
    // character, not starting with a dot or space and not ending with a space. Keeps every preset a plain
    // file in the folder, whatever a user types.
    static bool validName(const std::string& name);
    static constexpr size_t kMaxNameBytes = 120;

    bool exists(const std::string& name) const;
    // The preset's bytes; empty when it is missing or unreadable.
    std::optional<std::string> read(const std::string& name) const;
    // Writes the preset whole or not at all (a file beside it renamed over it), making the folder when
    // missing. False, with a sentence in `error`, on failure.
    bool write(const std::string& name, const std::string& bytes, std::string* error = nullptr) const;

  private:
    std::filesystem::path fileOf(const std::string& name) const;
    std::string plugin_;
};

}  // namespace zur::au
