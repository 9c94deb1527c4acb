#pragma once

#include <string>

#include "commands/HostSession.h"

namespace vostral {

// Where `vostral live` keeps the strip's settings between runs: the file named with --state, or else the
// last state of that JACK client in the user's state folder ($XDG_STATE_HOME, by default
// ~/.local/state, under vostral/live/). Main thread only.
class LiveState {
  public:
    // `explicitFile` empty: the remembered state of `clientName`. `fresh`: nothing is restored at start,
    // the state is still written on close.
    LiveState(const std::string& explicitFile, const std::string& clientName, bool fresh);

    // The remembered file of a client: the client's name with every character that could leave the
    // folder or hide the file replaced by '_'.
    static std::string rememberedPath(const std::string& clientName);

    const std::string& path() const { return path_; }
    // Restores the state into the session when there is one to restore. A named file that the strip
    // refuses is an error (UserError); a remembered one that it cannot use is reported on stderr and
    // skipped, so a damaged cache never keeps the strip from starting. Returns whether a state applied.
    bool restore(HostSession& session) const;
    // Writes the session's state, replacing the file only once it is complete. Throws UserError.
    void save(const HostSession& session) const;

  private:
    std::string path_;
    bool remembered_;
    bool fresh_;
};

}  // namespace vostral
