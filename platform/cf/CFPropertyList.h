// Property-list serialisation of Core Foundation values (dictionaries, arrays, strings, numbers, data,
// booleans), in the XML form the platform's preset files use, or the binary form.
#pragma once

#include "platform/cf/CoreFoundation.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef CFTypeRef CFPropertyListRef;
typedef struct __CFError* CFErrorRef;
typedef CFIndex CFPropertyListFormat;
enum {
    kCFPropertyListOpenStepFormat = 1,
    kCFPropertyListXMLFormat_v1_0 = 100,
    kCFPropertyListBinaryFormat_v1_0 = 200,
};
enum {
    kCFPropertyListImmutable = 0,
    kCFPropertyListMutableContainers = 1,
    kCFPropertyListMutableContainersAndLeaves = 2,
};

// A new data object holding `plist` serialised in `format` (XML or binary), or null when the value holds
// a type a property list cannot carry. `error` is set to null: this stand-in reports no error objects.
ZUR_EXPORT CFDataRef CFPropertyListCreateData(CFAllocatorRef alloc, CFPropertyListRef plist,
                                              CFPropertyListFormat format, CFOptionFlags options,
                                              CFErrorRef* error);

// The value read from XML or binary property-list bytes, or null when they are not a property list.
// Containers come back mutable.
ZUR_EXPORT CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef alloc, CFDataRef data,
                                                          CFOptionFlags options, CFPropertyListFormat* format,
                                                          CFErrorRef* error);

#ifdef __cplusplus
}
#endif
