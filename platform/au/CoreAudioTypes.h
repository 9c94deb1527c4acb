// Stream descriptions, buffers and time stamps exchanged with a host, in their 64-bit layouts.
#pragma once

#include <stddef.h>

#include "platform/MacTypes.h"

ZUR_EXTERN_C_BEGIN

typedef struct AudioStreamBasicDescription {
    Float64 mSampleRate;
    UInt32 mFormatID;
    UInt32 mFormatFlags;
    UInt32 mBytesPerPacket;
    UInt32 mFramesPerPacket;
    UInt32 mBytesPerFrame;
    UInt32 mChannelsPerFrame;
    UInt32 mBitsPerChannel;
    UInt32 mReserved;
} AudioStreamBasicDescription;
// 8 bytes of sample rate and eight 4-byte fields make 40, with no padding.
ZUR_STATIC_ASSERT(sizeof(AudioStreamBasicDescription) == 40, "AudioStreamBasicDescription layout");

enum {
    kAudioFormatLinearPCM = ZUR_FOURCC('l', 'p', 'c', 'm'),
};

enum {
    kAudioFormatFlagIsFloat = 1u << 0,
    kAudioFormatFlagIsBigEndian = 1u << 1,
    kAudioFormatFlagIsSignedInteger = 1u << 2,
    kAudioFormatFlagIsPacked = 1u << 3,
    kAudioFormatFlagIsAlignedHigh = 1u << 4,
    kAudioFormatFlagIsNonInterleaved = 1u << 5,
    kAudioFormatFlagIsNonMixable = 1u << 6,
    // Lets a description say that no flag applies while the field itself is not zero.
    kAudioFormatFlagsAreAllClear = 0x80000000u,

    kLinearPCMFormatFlagIsFloat = kAudioFormatFlagIsFloat,
    kLinearPCMFormatFlagIsBigEndian = kAudioFormatFlagIsBigEndian,
    kLinearPCMFormatFlagIsSignedInteger = kAudioFormatFlagIsSignedInteger,
    kLinearPCMFormatFlagIsPacked = kAudioFormatFlagIsPacked,
    kLinearPCMFormatFlagIsAlignedHigh = kAudioFormatFlagIsAlignedHigh,
    kLinearPCMFormatFlagIsNonInterleaved = kAudioFormatFlagIsNonInterleaved,
    kLinearPCMFormatFlagIsNonMixable = kAudioFormatFlagIsNonMixable,

    kAudioFormatFlagsNativeEndian = 0,  // little-endian machine
    // Works out as 1 | 0 | 8 = 9. Interleaving is not part of it; a format with one buffer per
    // channel must add kAudioFormatFlagIsNonInterleaved.
    kAudioFormatFlagsNativeFloatPacked =
        kAudioFormatFlagIsFloat | kAudioFormatFlagsNativeEndian | kAudioFormatFlagIsPacked,
};

typedef struct AudioBuffer {
    UInt32 mNumberChannels;
    UInt32 mDataByteSize;
    void* mData;
} AudioBuffer;
// 4 + 4 + 8 bytes, which holds only with 64-bit pointers.
ZUR_STATIC_ASSERT(sizeof(AudioBuffer) == 16, "AudioBuffer layout");

// Declared with one buffer; callers allocate room for mNumberBuffers of them.
typedef struct AudioBufferList {
    UInt32 mNumberBuffers;
    AudioBuffer mBuffers[1];
} AudioBufferList;
ZUR_STATIC_ASSERT(sizeof(AudioBufferList) == 24, "AudioBufferList layout");
// The count takes 4 bytes and 4 more are padding, because AudioBuffer holds a pointer and needs
// 8-byte alignment. Room for n buffers is therefore 8 + 16n bytes: 24 for one, 40 for two.
ZUR_STATIC_ASSERT(offsetof(AudioBufferList, mBuffers) == 8, "AudioBufferList layout");

typedef UInt32 SMPTETimeType;
typedef UInt32 SMPTETimeFlags;
enum {
    kSMPTETimeValid = 1u << 0,
    kSMPTETimeRunning = 1u << 1,
};

typedef struct SMPTETime {
    SInt16 mSubframes;
    SInt16 mSubframeDivisor;
    UInt32 mCounter;
    SMPTETimeType mType;
    SMPTETimeFlags mFlags;
    SInt16 mHours;
    SInt16 mMinutes;
    SInt16 mSeconds;
    SInt16 mFrames;
} SMPTETime;
// Two 2-byte fields, three 4-byte fields and four 2-byte fields: 4 + 12 + 8 = 24, without padding.
ZUR_STATIC_ASSERT(sizeof(SMPTETime) == 24, "SMPTETime layout");

typedef UInt32 AudioTimeStampFlags;
// Bits for mFlags, one for each time field of AudioTimeStamp. A reader tests the bit before using
// the field, since a zero time can be a real one.
enum {
    kAudioTimeStampNothingValid = 0,
    kAudioTimeStampSampleTimeValid = 1u << 0,
    kAudioTimeStampHostTimeValid = 1u << 1,
    kAudioTimeStampRateScalarValid = 1u << 2,
    kAudioTimeStampWordClockTimeValid = 1u << 3,
    kAudioTimeStampSMPTETimeValid = 1u << 4,
    kAudioTimeStampSampleHostTimeValid = kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid,
};

typedef struct AudioTimeStamp {
    Float64 mSampleTime;
    UInt64 mHostTime;
    Float64 mRateScalar;
    UInt64 mWordClockTime;
    SMPTETime mSMPTETime;
    AudioTimeStampFlags mFlags;
    UInt32 mReserved;
} AudioTimeStamp;
// Four 8-byte fields, the 24-byte SMPTE time and two 4-byte fields: 32 + 24 + 8 = 64. mReserved
// fills what would otherwise be tail padding.
ZUR_STATIC_ASSERT(sizeof(AudioTimeStamp) == 64, "AudioTimeStamp layout");

ZUR_EXTERN_C_END
