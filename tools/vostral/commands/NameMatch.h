#pragma once

#include <string>
#include <vector>

namespace vostral {

// Case-insensitive name lookup with suggestions for a name that matches nothing, as a person would
// mistype it: a letter off, a word left out, a different case.
class NameMatch {
  public:
    static bool equalIgnoringCase(const std::string& a, const std::string& b);

    // Index of the candidate equal to `name` ignoring case, or -1.
    static int find(const std::string& name, const std::vector<std::string>& candidates);

    // The candidates close to `name`, closest first, at most `limit` of them.
    static std::vector<std::string> closeMatches(const std::string& name,
                                                 const std::vector<std::string>& candidates,
                                                 size_t limit = 4);

    // `"A"`, `"A" or "B"`, `"A", "B" or "C"`.
    static std::string quotedList(const std::vector<std::string>& names, const char* conjunction = "or");

  private:
    static std::string upper(const std::string& s);
    // Edits (insert, delete, substitute, swap of neighbours) that turn a into b.
    static size_t editDistance(const std::string& a, const std::string& b);
};

}  // namespace vostral
