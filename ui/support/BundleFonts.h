#pragma once

namespace zur::ui {

// Main thread. Makes the font files that ship in this bundle's Resources folder (beside the folder of the
// loaded executable) available to the current process only, together with the bundle's name aliases. Runs
// once per process; every failure is silent and leaves the system's substitutes in place.
void registerBundleFonts();

}  // namespace zur::ui
