// The user's preset folder: where it is, which files count as presets, which names may be saved, and
// writes that leave a whole file or none.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/au/UserPresets.h"
#include "support/TemporaryFolder.h"

namespace {

using zur::au::UserPresets;
namespace fs = std::filesystem;

class UserPresetsTest : public ::testing::Test {
  protected:
    // presets is built before this runs, so the tests rely on folder() reading the variable when
    // it is called, not once at construction. Setting it again per test also drops the relative
    // path that the first test leaves behind.
    void SetUp() override { setenv("XDG_DATA_HOME", data.path().c_str(), 1); }
    void touch(const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";
    }
    testing_support::TemporaryFolder data{"user_presets"};
    UserPresets presets{"Plug"};
};

TEST_F(UserPresetsTest, LiveInTheDataFolderOrUnderHome) {
    EXPECT_EQ(presets.folder(), data.path() / "Plug" / "Presets");
    setenv("XDG_DATA_HOME", "relative/data", 1);  // not absolute: ignored, as XDG says
    const char* home = getenv("HOME");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(presets.folder(), fs::path(home) / ".local" / "share" / "Plug" / "Presets");
}

TEST_F(UserPresetsTest, NamesAreSafeFileNames) {
    // The escaped bytes are UTF-8 for a name outside ASCII. A dot inside a name is allowed, while
    // a leading one is refused below.
    for (const char* good : {"Lead Vocal", "Take 2 (warm)", "\xc3\xa9t\xc3\xa9", "a.b"})
        EXPECT_TRUE(UserPresets::validName(good)) << good;
    for (const std::string& bad :
         {std::string(), std::string("../up"), std::string("a/b"), std::string(".hidden"),
          std::string(" lead"), std::string("lead "), std::string("tab\there"),
          std::string(UserPresets::kMaxNameBytes + 1, 'x')})
        EXPECT_FALSE(UserPresets::validName(bad)) << bad;
}

TEST_F(UserPresetsTest, ListsOnlyPresetFilesInReadingOrder) {
    const fs::path folder = presets.folder();
    // Alpha and alpha are two files here, so the expected list needs a case-sensitive file system.
    for (const char* name : {"beta.aupreset", "Alpha.aupreset", "gamma.aupreset", ".hidden.aupreset",
                             "notes.txt", "alpha.aupreset"})
        touch(folder / name);
    // A directory with the right extension must stay out of both names() and exists().
    fs::create_directories(folder / "folder.aupreset");
    EXPECT_EQ(presets.names(), (std::vector<std::string>{"Alpha", "alpha", "beta", "gamma"}));
    EXPECT_TRUE(presets.exists("beta"));
    EXPECT_FALSE(presets.exists("folder"));
    // This path leads back to the existing beta file, so the false result comes from checking the
    // name, not from a missing file.
    EXPECT_FALSE(presets.exists("../Presets/beta"));
    EXPECT_TRUE(UserPresets("Other").names().empty()) << "no folder yet";
}

TEST_F(UserPresetsTest, WritesWholeFilesAndRefusesUnsafeNames) {
    std::string why;
    ASSERT_TRUE(presets.write("Lead", "<plist/>", &why)) << why;
    EXPECT_EQ(presets.read("Lead"), "<plist/>");
    ASSERT_TRUE(presets.write("Lead", "<plist>2</plist>", &why));
    EXPECT_EQ(presets.read("Lead"), "<plist>2</plist>");
    EXPECT_FALSE(presets.read("Missing"));
    EXPECT_FALSE(presets.write("../escape", "x", &why));
    EXPECT_NE(why.find("cannot name a preset"), std::string::npos);
    EXPECT_FALSE(fs::exists(data.path() / "Plug" / "escape.aupreset"));
    // Nothing but the presets is left in the folder.
    size_t files = 0;
    // A temporary file left by either write, or by the refused one, would raise the count above 1.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(presets.folder())) ++files;
    EXPECT_EQ(files, 1u);

    // Root ignores permission bits, so the case is skipped for it. Mode 0555 still lets an
    // existing file be overwritten in place; the refusal therefore depends on write() having to
    // create or rename an entry in the folder.
    if (geteuid() != 0) {  // a folder that cannot be written: the file stays as it was
        chmod(presets.folder().c_str(), 0555);
        EXPECT_FALSE(presets.write("Lead", "lost", &why));
        EXPECT_NE(why.find("Cannot write"), std::string::npos);
        chmod(presets.folder().c_str(), 0755);
        EXPECT_EQ(presets.read("Lead"), "<plist>2</plist>");
    }
}

}  // namespace
