// The Core Foundation subset that the plug-in and its hosts exchange: reference-counted strings, numbers,
// data, arrays, dictionaries, booleans and file URLs, plus absolute time.
//
// Everything lives in one shared library (zur_cf), so an object made by the plug-in can be read and
// released by the host and the other way round. Reference counts are atomic; the mutable containers are
// not locked, as on the real platform. Passing NULL where an object is required aborts with a message,
// because the real platform would crash there too and we would rather see it in a test. Running out of
// memory throws std::bad_alloc from the call that needed it and leaves every object as it was (nothing
// half-made, nothing retained or leaked), so a caller that owns what it made can unwind cleanly.
#pragma once

#include <stddef.h>

#include "platform/MacTypes.h"

ZUR_EXTERN_C_BEGIN

typedef long CFIndex;
typedef unsigned long CFTypeID;
typedef unsigned long CFHashCode;
typedef unsigned long CFOptionFlags;
typedef double CFTimeInterval;
typedef CFTimeInterval CFAbsoluteTime;

typedef const void* CFTypeRef;
typedef const struct __CFAllocator* CFAllocatorRef;
typedef const struct __CFString* CFStringRef;
typedef struct __CFString* CFMutableStringRef;
typedef const struct __CFNumber* CFNumberRef;
typedef const struct __CFBoolean* CFBooleanRef;
typedef const struct __CFData* CFDataRef;
typedef struct __CFData* CFMutableDataRef;
typedef const struct __CFArray* CFArrayRef;
typedef struct __CFArray* CFMutableArrayRef;
typedef const struct __CFDictionary* CFDictionaryRef;
typedef struct __CFDictionary* CFMutableDictionaryRef;
typedef const struct __CFURL* CFURLRef;
// Named by listener calls that would deliver on a run loop; there are none here, so pass NULL.
typedef struct __CFRunLoop* CFRunLoopRef;

typedef struct {
    CFIndex location;
    CFIndex length;
} CFRange;

static inline CFRange CFRangeMake(CFIndex location, CFIndex length) {
    CFRange range = {location, length};
    return range;
}

// Only the default allocator exists; every allocator argument is accepted and ignored.
#define kCFAllocatorDefault ((CFAllocatorRef)NULL)

// ---- every object ----
ZUR_EXPORT CFTypeRef CFRetain(CFTypeRef cf);
ZUR_EXPORT void CFRelease(CFTypeRef cf);
ZUR_EXPORT CFIndex CFGetRetainCount(CFTypeRef cf);
ZUR_EXPORT CFTypeID CFGetTypeID(CFTypeRef cf);
ZUR_EXPORT Boolean CFEqual(CFTypeRef a, CFTypeRef b);
ZUR_EXPORT CFHashCode CFHash(CFTypeRef cf);

// ---- strings ----
typedef UInt32 CFStringEncoding;
enum {
    kCFStringEncodingMacRoman = 0,
    kCFStringEncodingISOLatin1 = 0x0201,
    kCFStringEncodingASCII = 0x0600,
    kCFStringEncodingUTF8 = 0x08000100,
};

ZUR_EXPORT CFTypeID CFStringGetTypeID(void);
// NULL when the bytes are not valid in the encoding (UTF-8, ASCII and ISO Latin-1 are understood).
ZUR_EXPORT CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr,
                                                 CFStringEncoding encoding);
ZUR_EXPORT CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const UInt8* bytes, CFIndex numBytes,
                                               CFStringEncoding encoding, Boolean isExternalRepresentation);
ZUR_EXPORT CFStringRef CFStringCreateCopy(CFAllocatorRef alloc, CFStringRef str);
// Length in UTF-16 code units, as the platform counts it.
ZUR_EXPORT CFIndex CFStringGetLength(CFStringRef str);
// False when the text (with its terminating zero) does not fit or cannot be expressed in the encoding.
ZUR_EXPORT Boolean CFStringGetCString(CFStringRef str, char* buffer, CFIndex bufferSize,
                                      CFStringEncoding encoding);
// The string's own bytes when they are already in the encoding, else NULL (callers must handle NULL).
ZUR_EXPORT const char* CFStringGetCStringPtr(CFStringRef str, CFStringEncoding encoding);
ZUR_EXPORT CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);

// An immortal, interned string: retain and release do nothing, and it never counts as a live object.
ZUR_EXPORT CFStringRef __CFStringMakeConstantString(const char* cStr);
#define CFSTR(cStr) __CFStringMakeConstantString("" cStr "")

// ---- numbers ----
typedef CFIndex CFNumberType;
enum {
    kCFNumberSInt8Type = 1,
    kCFNumberSInt16Type = 2,
    kCFNumberSInt32Type = 3,
    kCFNumberSInt64Type = 4,
    kCFNumberFloat32Type = 5,
    kCFNumberFloat64Type = 6,
    kCFNumberCharType = 7,
    kCFNumberShortType = 8,
    kCFNumberIntType = 9,
    kCFNumberLongType = 10,
    kCFNumberLongLongType = 11,
    kCFNumberFloatType = 12,
    kCFNumberDoubleType = 13,
    kCFNumberCFIndexType = 14,
    kCFNumberNSIntegerType = 15,
    kCFNumberCGFloatType = 16,
    kCFNumberMaxType = 16,
};

ZUR_EXPORT CFTypeID CFNumberGetTypeID(void);
ZUR_EXPORT CFNumberRef CFNumberCreate(CFAllocatorRef alloc, CFNumberType theType, const void* valuePtr);
// The stored type, reduced to its sized form (Int → SInt32, Double → Float64, ...).
ZUR_EXPORT CFNumberType CFNumberGetType(CFNumberRef number);
ZUR_EXPORT Boolean CFNumberIsFloatType(CFNumberRef number);
// Converts to the requested type; the result says whether the conversion kept the value exactly
// (a fraction, an out-of-range integer or a NaN read as an integer gives false, with the value truncated,
// wrapped or 0 respectively).
ZUR_EXPORT Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr);

// ---- booleans ----
ZUR_EXPORT extern const CFBooleanRef kCFBooleanTrue;
ZUR_EXPORT extern const CFBooleanRef kCFBooleanFalse;
ZUR_EXPORT CFTypeID CFBooleanGetTypeID(void);
ZUR_EXPORT Boolean CFBooleanGetValue(CFBooleanRef boolean);

// ---- data ----
ZUR_EXPORT CFTypeID CFDataGetTypeID(void);
ZUR_EXPORT CFDataRef CFDataCreate(CFAllocatorRef alloc, const UInt8* bytes, CFIndex length);
ZUR_EXPORT CFDataRef CFDataCreateCopy(CFAllocatorRef alloc, CFDataRef data);
ZUR_EXPORT CFMutableDataRef CFDataCreateMutable(CFAllocatorRef alloc, CFIndex capacity);
ZUR_EXPORT CFIndex CFDataGetLength(CFDataRef data);
ZUR_EXPORT const UInt8* CFDataGetBytePtr(CFDataRef data);
ZUR_EXPORT UInt8* CFDataGetMutableBytePtr(CFMutableDataRef data);
ZUR_EXPORT void CFDataGetBytes(CFDataRef data, CFRange range, UInt8* buffer);
ZUR_EXPORT void CFDataSetLength(CFMutableDataRef data, CFIndex length);
ZUR_EXPORT void CFDataAppendBytes(CFMutableDataRef data, const UInt8* bytes, CFIndex length);

// ---- arrays ----
typedef const void* (*CFArrayRetainCallBack)(CFAllocatorRef allocator, const void* value);
typedef void (*CFArrayReleaseCallBack)(CFAllocatorRef allocator, const void* value);
typedef CFStringRef (*CFArrayCopyDescriptionCallBack)(const void* value);
typedef Boolean (*CFArrayEqualCallBack)(const void* value1, const void* value2);
typedef struct {
    CFIndex version;
    CFArrayRetainCallBack retain;
    CFArrayReleaseCallBack release;
    CFArrayCopyDescriptionCallBack copyDescription;
    CFArrayEqualCallBack equal;
} CFArrayCallBacks;

// Retains, releases and compares elements as objects. Passing NULL callbacks instead stores plain
// pointers: nothing is retained and elements compare by address.
ZUR_EXPORT extern const CFArrayCallBacks kCFTypeArrayCallBacks;

ZUR_EXPORT CFTypeID CFArrayGetTypeID(void);
ZUR_EXPORT CFArrayRef CFArrayCreate(CFAllocatorRef alloc, const void** values, CFIndex numValues,
                                    const CFArrayCallBacks* callBacks);
ZUR_EXPORT CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef alloc, CFIndex capacity,
                                                  const CFArrayCallBacks* callBacks);
ZUR_EXPORT CFIndex CFArrayGetCount(CFArrayRef array);
ZUR_EXPORT const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index);
ZUR_EXPORT void CFArrayAppendValue(CFMutableArrayRef array, const void* value);
ZUR_EXPORT void CFArrayInsertValueAtIndex(CFMutableArrayRef array, CFIndex index, const void* value);
ZUR_EXPORT void CFArraySetValueAtIndex(CFMutableArrayRef array, CFIndex index, const void* value);
ZUR_EXPORT void CFArrayRemoveValueAtIndex(CFMutableArrayRef array, CFIndex index);
ZUR_EXPORT void CFArrayRemoveAllValues(CFMutableArrayRef array);

// ---- dictionaries ----
typedef const void* (*CFDictionaryRetainCallBack)(CFAllocatorRef allocator, const void* value);
typedef void (*CFDictionaryReleaseCallBack)(CFAllocatorRef allocator, const void* value);
typedef CFStringRef (*CFDictionaryCopyDescriptionCallBack)(const void* value);
typedef Boolean (*CFDictionaryEqualCallBack)(const void* value1, const void* value2);
typedef CFHashCode (*CFDictionaryHashCallBack)(const void* value);
typedef struct {
    CFIndex version;
    CFDictionaryRetainCallBack retain;
    CFDictionaryReleaseCallBack release;
    CFDictionaryCopyDescriptionCallBack copyDescription;
    CFDictionaryEqualCallBack equal;
    CFDictionaryHashCallBack hash;
} CFDictionaryKeyCallBacks;
typedef struct {
    CFIndex version;
    CFDictionaryRetainCallBack retain;
    CFDictionaryReleaseCallBack release;
    CFDictionaryCopyDescriptionCallBack copyDescription;
    CFDictionaryEqualCallBack equal;
} CFDictionaryValueCallBacks;

// Keys and values retained and released as objects; keys compared with CFEqual. NULL callbacks store
// plain pointers compared by address.
ZUR_EXPORT extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
ZUR_EXPORT extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;

ZUR_EXPORT CFTypeID CFDictionaryGetTypeID(void);
ZUR_EXPORT CFDictionaryRef CFDictionaryCreate(CFAllocatorRef alloc, const void** keys, const void** values,
                                              CFIndex numValues, const CFDictionaryKeyCallBacks* keyCallBacks,
                                              const CFDictionaryValueCallBacks* valueCallBacks);
ZUR_EXPORT CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef alloc, CFIndex capacity,
                                                            const CFDictionaryKeyCallBacks* keyCallBacks,
                                                            const CFDictionaryValueCallBacks* valueCallBacks);
ZUR_EXPORT CFIndex CFDictionaryGetCount(CFDictionaryRef dict);
ZUR_EXPORT const void* CFDictionaryGetValue(CFDictionaryRef dict, const void* key);
ZUR_EXPORT Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef dict, const void* key, const void** value);
ZUR_EXPORT Boolean CFDictionaryContainsKey(CFDictionaryRef dict, const void* key);
// Keys and values in insertion order; either array may be NULL.
ZUR_EXPORT void CFDictionaryGetKeysAndValues(CFDictionaryRef dict, const void** keys, const void** values);
// Replaces the value of an existing key, or adds the pair.
ZUR_EXPORT void CFDictionarySetValue(CFMutableDictionaryRef dict, const void* key, const void* value);
// Adds the pair only when the key is absent.
ZUR_EXPORT void CFDictionaryAddValue(CFMutableDictionaryRef dict, const void* key, const void* value);
ZUR_EXPORT void CFDictionaryRemoveValue(CFMutableDictionaryRef dict, const void* key);
ZUR_EXPORT void CFDictionaryRemoveAllValues(CFMutableDictionaryRef dict);

// ---- file URLs ----
typedef CFIndex CFURLPathStyle;
enum { kCFURLPOSIXPathStyle = 0 };

ZUR_EXPORT CFTypeID CFURLGetTypeID(void);
ZUR_EXPORT CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef alloc, CFStringRef filePath,
                                                  CFURLPathStyle pathStyle, Boolean isDirectory);
ZUR_EXPORT CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef alloc, const UInt8* buffer,
                                                            CFIndex bufLen, Boolean isDirectory);
// The path without a trailing slash (except for the root).
ZUR_EXPORT CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle pathStyle);
ZUR_EXPORT Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase, UInt8* buffer,
                                                    CFIndex maxBufLen);
ZUR_EXPORT Boolean CFURLHasDirectoryPath(CFURLRef url);
ZUR_EXPORT CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef alloc, CFURLRef url);
ZUR_EXPORT CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef alloc, CFURLRef url,
                                                          CFStringRef pathComponent, Boolean isDirectory);

// ---- time ----
// Seconds since 1 January 2001, 00:00:00 UTC.
ZUR_EXPORT CFAbsoluteTime CFAbsoluteTimeGetCurrent(void);
#define kCFAbsoluteTimeIntervalSince1970 978307200.0

// ---- not part of the platform: test support ----
// Objects created and not yet destroyed, in the whole process (constants excluded).
ZUR_EXPORT long zurCFLiveObjectCount(void);

ZUR_EXTERN_C_END
