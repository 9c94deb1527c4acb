#pragma once

#include <stdexcept>
#include <string>

namespace vostral {

// A failure the user can fix: the message is one sentence, printed as it is, and the program exits
// non-zero. Everything else that throws is a fault of ours.
class UserError : public std::runtime_error {
  public:
    explicit UserError(const std::string& sentence) : std::runtime_error(sentence) {}
};

}  // namespace vostral
