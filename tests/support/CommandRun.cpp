/*
 * Runs a shell command and returns its exit status with all it printed. Both streams go to fixed
 * file names in the scratch folder, so runs that overlap in time need separate folders.
 */
#include "support/CommandRun.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace testing_support {

std::string quoted(const std::string& word) {
    std::string q = "'";
    // Ends the quoted part, adds an escaped quote and opens a new part: it's becomes 'it'\''s'.
    for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string slurp(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Outcome runCommand(const std::string& command, const std::filesystem::path& scratch) {
    const std::filesystem::path out = scratch / "stdout.txt", err = scratch / "stderr.txt";
    // The redirections bind to the end of the text: in "a; b" they cover only b.
    const std::string redirected = command + " >" + quoted(out.string()) + " 2>" + quoted(err.string());
    const int raw = std::system(redirected.c_str());
    Outcome r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return r;
}

}  // namespace testing_support
