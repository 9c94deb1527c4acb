#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace testing_support {

// The user defaults and state in a folder of this test process's own, and an update check that fetches
// nothing, set before anything reads either; the folder goes when the process ends.
class IsolatedSettings {
  public:
    explicit IsolatedSettings(const std::string& prefix) {
        std::string name = "/tmp/" + prefix + "_XXXXXX";
        folder_ = mkdtemp(name.data());
        setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
        setenv("XDG_STATE_HOME", folder_.c_str(), 1);
        setenv("ZUR_UPDATE_URL", "", 1);
    }
    ~IsolatedSettings() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    IsolatedSettings(const IsolatedSettings&) = delete;
    IsolatedSettings& operator=(const IsolatedSettings&) = delete;

    const std::filesystem::path& folder() const { return folder_; }

  private:
    std::filesystem::path folder_;
};

}  // namespace testing_support
