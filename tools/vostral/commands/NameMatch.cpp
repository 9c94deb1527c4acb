#include "commands/NameMatch.h"

#include <algorithm>
#include <cctype>

namespace vostral {

std::string NameMatch::upper(const std::string& s) {
    std::string u(s);
    for (char& ch : u) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return u;
}

bool NameMatch::equalIgnoringCase(const std::string& a, const std::string& b) {
    return upper(a) == upper(b);
}

int NameMatch::find(const std::string& name, const std::vector<std::string>& candidates) {
    for (size_t i = 0; i < candidates.size(); ++i)
        if (equalIgnoringCase(name, candidates[i])) return static_cast<int>(i);
    return -1;
}

size_t NameMatch::editDistance(const std::string& a, const std::string& b) {
    // Optimal string alignment distance over three rolling rows.
    std::vector<size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                current[j] = std::min(current[j], before[j - 2] + 1);
        }
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[b.size()];
}

std::vector<std::string> NameMatch::closeMatches(const std::string& name,
                                                 const std::vector<std::string>& candidates, size_t limit) {
    const std::string query = upper(name);
    if (query.empty()) return {};
    // A third of the typed length in edits, at least one: "DRIV" finds DRIVE, "GAT" does not find EQ.
    const size_t allowed = std::max<size_t>(1, query.size() / 3);
    // A name that holds the typed text whole ("Lead Vocal" in "Lead Vocal - Warm") is what was meant;
    // only when there is none do names a few edits away count.
    std::vector<std::pair<size_t, std::string>> containing, near;
    for (const std::string& candidate : candidates) {
        const std::string c = upper(candidate);
        const size_t distance = editDistance(query, c);
        if (query.size() >= 3 && c.find(query) != std::string::npos)
            containing.emplace_back(distance, candidate);
        else if (distance <= allowed)
            near.emplace_back(distance, candidate);
    }
    std::vector<std::pair<size_t, std::string>>& scored = containing.empty() ? near : containing;
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<std::string> result;
    for (size_t i = 0; i < scored.size() && i < limit; ++i) result.push_back(scored[i].second);
    return result;
}

std::string NameMatch::quotedList(const std::vector<std::string>& names, const char* conjunction) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? std::string(" ") + conjunction + " " : ", ";
        text += "\"" + names[i] + "\"";
    }
    return text;
}

}  // namespace vostral
