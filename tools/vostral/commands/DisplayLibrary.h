#pragma once

#include <string>

#include "commands/Commands.h"

namespace vostral {

// The library that holds the commands that draw or open windows (`panel`, `live`), loaded when one of
// them runs. Linked into the program, their drawing, window, sound-server and network libraries would
// be loaded and relocated at every start, which costs a render more than reading its whole header.
class DisplayLibrary {
  public:
    // Loads the library the first time. Throws UserError when it cannot be loaded.
    static const DisplayLibrary& get();

    int panel(const std::string& bundle, const PanelCommand& command) const {
        return panel_(bundle, command);
    }
    int live(const std::string& bundle, const LiveCommand& command) const { return live_(bundle, command); }

    // The entry points' names, exported by the library with C linkage.
    static constexpr const char* kPanelEntry = "vostralDisplayPanel";
    static constexpr const char* kLiveEntry = "vostralDisplayLive";
    static constexpr const char* kFileName = "libvostral_display.so";

  private:
    using PanelEntry = int (*)(const std::string&, const PanelCommand&);
    using LiveEntry = int (*)(const std::string&, const LiveCommand&);

    DisplayLibrary();

    PanelEntry panel_ = nullptr;
    LiveEntry live_ = nullptr;
};

}  // namespace vostral
