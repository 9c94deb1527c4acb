// The music-device selectors: MIDI and system-exclusive messages sent to a unit.
#pragma once

#include "platform/au/AUComponent.h"

ZUR_EXTERN_C_BEGIN

typedef AudioComponentInstance MusicDeviceComponent;

// Numbers that select a call on a unit, counted up from kMusicDeviceRange. Separately built hosts
// and plug-ins must agree on them, so existing values cannot be renumbered.
enum {
    kMusicDeviceRange = 0x0100,
    kMusicDeviceMIDIEventSelect = 0x0101,
    kMusicDeviceSysExSelect = 0x0102,
    kMusicDevicePrepareInstrumentSelect = 0x0103,
    kMusicDeviceReleaseInstrumentSelect = 0x0104,
    kMusicDeviceStartNoteSelect = 0x0105,
    kMusicDeviceStopNoteSelect = 0x0106,
};

ZUR_EXPORT OSStatus MusicDeviceMIDIEvent(MusicDeviceComponent inUnit, UInt32 inStatus, UInt32 inData1,
                                         UInt32 inData2, UInt32 inOffsetSampleFrame);
// The length travels separately from the bytes, and unlike MusicDeviceMIDIEvent there is no frame
// offset.
ZUR_EXPORT OSStatus MusicDeviceSysEx(MusicDeviceComponent inUnit, const UInt8* inData, UInt32 inLength);

ZUR_EXTERN_C_END
