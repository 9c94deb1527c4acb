#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/TemporaryFolder.h"

namespace testing_support {

// The user defaults, state and presets in a folder of this test process's own, and an update check that
// fetches nothing, set before anything reads them; the folder goes when the process ends.
class IsolatedSettings {
  public:
    explicit IsolatedSettings(const std::string& prefix) : folder_(prefix) {
        setenv("XDG_CONFIG_HOME", folder_.path().c_str(), 1);
        setenv("XDG_STATE_HOME", folder_.path().c_str(), 1);
        setenv("XDG_DATA_HOME", folder_.path().c_str(), 1);
        setenv("ZUR_UPDATE_URL", "", 1);
    }

    const std::filesystem::path& folder() const { return folder_.path(); }

  private:
    TemporaryFolder folder_;
};

}  // namespace testing_support
