/*
 * Turns a preset name into one file in the plug-in's own folder, and lists, tests, reads and
 * writes such files. Reading, testing and writing all get their path from fileOf, which works the
 * folder out from the environment on each call and returns an empty path when there is no folder
 * or the name is not valid. Callers must test for that empty path before touching the disk. The
 * only state is the plug-in's folder name, so calls need no particular order.
 */
#include "platform/au/UserPresets.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/ReplaceFile.h"

namespace zur::au {

namespace {

constexpr const char* kPresetsFolder = "Presets";
// A preset file larger than this is not one the plug-in wrote; reading stops short of it.
constexpr std::uintmax_t kMaxPresetBytes = 4u << 20;
// A preset is a document the user may share or copy: readable by others, like the files an editor saves.
constexpr unsigned kPresetMode = 0644;

// Changes ASCII letters only and ignores the locale; the bytes of a UTF-8 accented letter pass
// through as they are.
std::string lowered(std::string text) {
    for (char& ch : text)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return text;
}

}  // namespace

UserPresets::UserPresets(std::string plugin) : plugin_(std::move(plugin)) {}

std::filesystem::path UserPresets::folder() const {
    std::filesystem::path data = absoluteFolderFromEnvironment("XDG_DATA_HOME");
    if (data.empty()) {
        const std::filesystem::path home = absoluteFolderFromEnvironment("HOME");
        if (home.empty()) return {};
        data = home / ".local" / "share";
    }
    return data / plugin_ / kPresetsFolder;
}

// Refusing a slash and a leading dot rules out "..", absolute paths and hidden files. At the limit
// the file name is 120 + 9 = 129 bytes with the extension.
bool UserPresets::validName(const std::string& name) {
    if (name.empty() || name.size() > kMaxNameBytes) return false;
    if (name.front() == '.' || name.front() == ' ' || name.back() == ' ') return false;
    return std::none_of(name.begin(), name.end(), [](char ch) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would count as control
        // characters without this cast.
        const auto u = static_cast<unsigned char>(ch);
        return ch == '/' || u < 0x20 || u == 0x7F;
    });
}

std::filesystem::path UserPresets::fileOf(const std::string& name) const {
    const std::filesystem::path base = folder();
    if (base.empty() || !validName(name)) return {};
    // The name must be checked before this join: with std::filesystem, a right-hand side starting
    // with a slash would replace the base.
    return base / (name + kExtension);
}

std::vector<std::string> UserPresets::names() const {
    std::vector<std::string> found;
    std::error_code error;
    const std::filesystem::path base = folder();
    if (base.empty()) return found;
    for (const auto& entry : std::filesystem::directory_iterator(base, error)) {
        const std::filesystem::path& path = entry.path();
        if (path.extension() != kExtension || !entry.is_regular_file(error)) continue;
        // Only the last extension is cut off, so "a.b.aupreset" is listed as "a.b", and fileOf
        // leads back to the same file.
        const std::string name = path.stem().string();
        if (validName(name)) found.push_back(name);
    }
    std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
        const std::string la = lowered(a), lb = lowered(b);
        // The exact spelling breaks ties, giving names that differ only in case a fixed order:
        // "bass", "Alto", "Bass" sort as Alto, Bass, bass.
        return la != lb ? la < lb : a < b;
    });
    return found;
}

bool UserPresets::exists(const std::string& name) const {
    const std::filesystem::path file = fileOf(name);
    std::error_code error;
    return !file.empty() && std::filesystem::is_regular_file(file, error);
}

std::optional<std::string> UserPresets::read(const std::string& name) const {
    const std::filesystem::path file = fileOf(name);
    std::error_code error;
    if (file.empty() || !std::filesystem::is_regular_file(file, error)) return std::nullopt;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    // The size is checked before the file is opened, so an oversized file is refused without being
    // loaded.
    if (error || size > kMaxPresetBytes) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    return bytes;
}

bool UserPresets::write(const std::string& name, const std::string& bytes, std::string* error) const {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // Tested apart from fileOf, whose empty path would not tell a bad name from a missing data
    // folder. The two get different messages.
    if (!validName(name))
        return fail("\"" + name + "\" cannot name a preset: use up to " + std::to_string(kMaxNameBytes) +
                    " characters without slashes, not starting with a dot.");
    const std::filesystem::path file = fileOf(name);
    if (file.empty()) return fail("Neither XDG_DATA_HOME nor HOME names a folder to keep presets in.");
    std::error_code made;
    std::filesystem::create_directories(file.parent_path(), made);
    if (made) return fail("Cannot make " + file.parent_path().string() + ": " + made.message() + ".");
    if (!replaceFile(file, bytes, kPresetMode))
        return fail("Cannot write " + file.string() + ": " + std::strerror(errno) + ".");
    return true;
}

}  // namespace zur::au
