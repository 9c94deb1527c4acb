#include "ui/support/BundleFonts.h"

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

namespace zur::ui {
namespace {

namespace fs = std::filesystem;

constexpr const char* kResourcesFolder = "Resources";
// Maps the typeface names the panel asks for onto the faces we ship under their own family names.
constexpr const char* kAliasFile = "fonts.conf";

// The file this code was loaded from: the plug-in's executable inside its bundle.
fs::path loadedImagePath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&registerBundleFonts), &info) == 0) return {};
    if (!info.dli_fname || !*info.dli_fname) return {};
    return info.dli_fname;
}

bool isFontFile(const fs::path& file) {
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".otf" || ext == ".ttf";
}

std::vector<fs::path> listFolder(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    // A stable order, so the same face wins a tie in every process.
    std::sort(entries.begin(), entries.end());
    return entries;
}

// <bundle>/Contents/MacOS/<executable> -> <bundle>/Contents/Resources. A plug-in that is a single file
// outside any bundle (the CLAP one, in lib/clap or build/clap) takes the fonts of the component bundle
// installed (lib/vostral/) or built (build/) beside its folder.
fs::path resourcesFolder(const fs::path& image) {
    const fs::path above = image.parent_path().parent_path();
    const fs::path componentResources = fs::path("Vostral.component") / "Contents" / kResourcesFolder;
    std::error_code ec;
    for (const fs::path& candidate :
         {above / kResourcesFolder, above / "vostral" / componentResources, above / componentResources})
        if (fs::is_directory(candidate, ec)) return candidate;
    return above / kResourcesFolder;
}

}  // namespace

void registerBundleFonts() {
    static bool done = false;
    if (done) return;
    done = true;

    const fs::path image = loadedImagePath();
    if (image.empty()) return;
    const fs::path resources = resourcesFolder(image);

    FcConfig* config = FcConfigGetCurrent();
    for (const fs::path& entry : listFolder(resources))
        if (isFontFile(entry))
            FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(entry.c_str()));

    const fs::path aliases = resources / kAliasFile;
    std::error_code ec;
    if (fs::is_regular_file(aliases, ec))
        FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(aliases.c_str()), FcFalse);
}

}  // namespace zur::ui
