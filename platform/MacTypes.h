// Fixed-width scalar names shared by the Core Foundation and Audio Unit stand-ins.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
#define ZUR_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#define ZUR_EXTERN_C_BEGIN extern "C" {
#define ZUR_EXTERN_C_END }
#else
#define ZUR_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#define ZUR_EXTERN_C_BEGIN
#define ZUR_EXTERN_C_END
#endif

// Symbols that cross the shared-library boundary between host and plug-in.
#define ZUR_EXPORT __attribute__((visibility("default")))

typedef uint8_t UInt8;
typedef int8_t SInt8;
typedef uint16_t UInt16;
typedef int16_t SInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef uint64_t UInt64;
typedef int64_t SInt64;
typedef float Float32;
typedef double Float64;
typedef unsigned char Boolean;
typedef UInt8 Byte;

typedef SInt32 OSStatus;
typedef UInt32 FourCharCode;
typedef FourCharCode OSType;

// Builds a four-character code from its characters, first character in the most significant byte.
#define ZUR_FOURCC(a, b, c, d) \
    ((FourCharCode)(((UInt32)(a) << 24) | ((UInt32)(b) << 16) | ((UInt32)(c) << 8) | (UInt32)(d)))

enum {
    noErr = 0,
    paramErr = -50,
    memFullErr = -108,
};
