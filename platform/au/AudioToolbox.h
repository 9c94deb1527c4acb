// Everything of the Audio Unit interface that the plug-in and its hosts use.
#pragma once

#include "platform/MacTypes.h"
#include "platform/au/AUComponent.h"
#include "platform/au/AudioComponent.h"
#include "platform/au/AudioUnitProperties.h"
#include "platform/au/AudioUnitUtilities.h"
#include "platform/au/CoreAudioTypes.h"
#include "platform/au/MusicDevice.h"
#include "platform/cf/CoreFoundation.h"
