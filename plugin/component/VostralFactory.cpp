// The bundle's one exported symbol: hosts find it by the name in the registration entry.
#include "framework/Dispatch.h"
#include "plugin/Vostral.h"

extern "C" ZUR_EXPORT AudioComponentPlugInInterface* VostralFactory(
    const AudioComponentDescription* description) {
    return zur::Dispatch<Vostral>::Factory(description);
}
