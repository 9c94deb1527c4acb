#pragma once

#include <sys/types.h>

#include <string>

namespace testing_support {

// jackd with the dummy driver (48 kHz, blocks of 256) under a server name of this process's own, made the
// process's JACK_DEFAULT_SERVER for its lifetime. `ready()` is false, with `why()`, when jackd is missing
// or does not come up.
class JackServer {
  public:
    JackServer();
    ~JackServer();
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool ready() const { return pid_ > 0; }
    const std::string& why() const { return why_; }
    const std::string& name() const { return name_; }

  private:
    pid_t pid_ = -1;
    std::string name_;
    std::string why_;
};

}  // namespace testing_support
