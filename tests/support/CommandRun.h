#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// `word` quoted for the shell, whatever it holds.
std::string quoted(const std::string& word);

// A whole file's bytes; empty when it cannot be read.
std::string slurp(const std::filesystem::path& file);

// How a program run through the shell ended, with what it printed.
struct Outcome {
    int status = -1;  // the exit status; -1 when it did not exit
    std::string out;
    std::string err;
};

// Runs `command` through the shell with its output and errors caught in files in `scratch`, which are
// gone again when it returns.
Outcome runCommand(const std::string& command, const std::filesystem::path& scratch);

}  // namespace testing_support
