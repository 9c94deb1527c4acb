// Stands in for the plug-in's executable in the font tests: copied into a scratch bundle's executable folder
// and loaded from there, so the registration looks for that bundle's Resources folder.
#include "ui/support/BundleFonts.h"

extern "C" __attribute__((visibility("default"))) void zurProbeRegisterBundleFonts() {
    zur::ui::registerBundleFonts();
}
