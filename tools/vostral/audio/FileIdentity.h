#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace vostral {

// Which file a path names, by device and inode, so two spellings of one file (`./a.wav` and `a.wav`, a
// symbolic link, a hard link, a path through a linked folder) compare equal.
class FileIdentity {
  public:
    // The file `path` names after following links; nothing when there is no such file.
    static std::optional<FileIdentity> of(const std::string& path);

    // Whether writing `output` would replace `input`. A name that does not exist yet cannot: the rename
    // that finishes the output resolves its path exactly as this lookup does.
    static bool wouldReplace(const std::string& output, const std::string& input);

    // Where to rename a finished file so that it replaces what `path` names: a link's target (the link
    // stays a link), otherwise `path` itself.
    static std::string replacementTarget(const std::string& path);

    bool operator==(const FileIdentity& other) const {
        return device_ == other.device_ && inode_ == other.inode_;
    }
    unsigned mode() const { return mode_; }

  private:
    dev_t device_ = 0;
    ino_t inode_ = 0;
    unsigned mode_ = 0;
};

}  // namespace vostral
