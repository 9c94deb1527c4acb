// The object model behind the Core Foundation stand-in; private to zur_cf.
#pragma once

#include <atomic>

#include "platform/cf/CoreFoundation.h"

namespace zur::cf {

enum : CFTypeID {
    kBooleanTypeID = 1,
    kNumberTypeID,
    kStringTypeID,
    kDataTypeID,
    kArrayTypeID,
    kDictionaryTypeID,
    kURLTypeID,
};

// Base of every object. Immortal objects (the two booleans, CFSTR constants) ignore retain and release
// and are left out of the live count.
class Object {
  public:
    Object(CFTypeID typeID, bool immortal);
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Called only with an object of the same type.
    virtual bool equals(const Object& other) const = 0;
    virtual CFHashCode hash() const = 0;

    const CFTypeID typeID;
    const bool immortal;
    std::atomic<CFIndex> refCount{1};
};

// Aborts with the caller's name: misuse that would crash the real platform should fail loudly here.
[[noreturn]] void fail(const char* caller, const char* problem);

const Object& object(CFTypeRef ref, const char* caller);

// The object behind ref, checked to be of the expected type.
template <class T>
T& checked(CFTypeRef ref, CFTypeID typeID, const char* caller) {
    const Object& o = object(ref, caller);
    if (o.typeID != typeID) fail(caller, "object of the wrong type");
    return const_cast<T&>(static_cast<const T&>(o));
}

// Hands a freshly created object out as the opaque reference type.
template <class Ref, class T>
Ref handOut(T* created) {
    return reinterpret_cast<Ref>(static_cast<Object*>(created));
}

CFHashCode hashBytes(const void* bytes, size_t length);

// The retain and release callbacks of the CFType collection callbacks, shared by arrays and dictionaries.
const void* retainObject(CFAllocatorRef, const void* v);
void releaseObject(CFAllocatorRef, const void* v);

}  // namespace zur::cf
