// The display library's entry points, looked up by name when `panel` or `live` runs (see
// DisplayLibrary); C linkage keeps the names plain.
#include "commands/Commands.h"
#include "display/OtherThreads.h"

extern "C" {

__attribute__((visibility("default"))) int vostralDisplayPanel(const std::string& bundle,
                                                               const vostral::PanelCommand& command) {
    const vostral::OtherThreadsSettle settle;
    return vostral::drawPanelPicture(bundle, command);
}

__attribute__((visibility("default"))) int vostralDisplayLive(const std::string& bundle,
                                                              const vostral::LiveCommand& command) {
    const vostral::OtherThreadsSettle settle;
    return vostral::playLive(bundle, command);
}
}
