#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/PropertyValue.h"

namespace zur::foundation {

// Per-user settings shared by every process of that user, kept as one property-list file.
//
// Every read loads the file afresh, so a value written by another process is seen at once. Every write is
// one transaction: under an exclusive lock on a companion lock file it reads the file, applies the change
// and replaces the file atomically (temporary file, then rename), so concurrent writers of different keys
// never lose each other's keys and a reader never sees a half-written file. A write changes only the keys
// it names: every other entry stays as the file had it, with its type (data, dates and integers written by
// other programs included, though readers here see only strings, numbers, booleans, arrays and
// dictionaries). A binary file keeps every other object's stored bytes (integers of any width, reals at
// their own width) and stays binary; an XML file stays XML. A file that is not a readable dictionary
// (damaged, or nested deeper than the readers allow) reads as empty; the next write moves it aside, to
// <file>.unreadable.XXXXXX, and starts afresh.
class UserDefaults {
  public:
    // Main thread. The store at standardPath(), fixed at the first call.
    static UserDefaults& standard();

    // Any thread. <$XDG_CONFIG_HOME or ~/.config>/zurano/defaults.plist; empty when the environment names
    // no absolute folder for it.
    static std::filesystem::path standardPath();

    explicit UserDefaults(std::filesystem::path file);

    const std::filesystem::path& path() const { return file_; }

    PropertyDictionary dictionaryRepresentation() const;
    std::optional<PropertyValue> object(const std::string& key) const;
    // 0 when the key is absent or does not hold a number.
    double doubleForKey(const std::string& key) const;

    // Each returns false when the store could not be written; the file is then left as it was.
    bool set(const std::string& key, PropertyValue value);
    bool remove(const std::string& key);
    // Several changes in one transaction: `edit` gets the current contents and changes them in place.
    bool update(const std::function<void(PropertyDictionary&)>& edit);

  private:
    std::filesystem::path file_;
};

}  // namespace zur::foundation
