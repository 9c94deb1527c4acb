/*
 * Implements the lifetime, identity and comparison rules that the object types share. CFRetain and
 * CFRelease adjust the count held in Object, and the release that takes it to zero deletes the
 * object through its virtual destructor. CFEqual and CFHash dispatch to the concrete type. A null
 * reference aborts through fail, naming the calling function.
 */
#include "platform/cf/CFRuntime.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace zur::cf {
namespace {
std::atomic<long> liveObjects{0};
}

Object::Object(CFTypeID id, bool isImmortal) : typeID(id), immortal(isImmortal) {
    if (!immortal) liveObjects.fetch_add(1, std::memory_order_relaxed);
}

Object::~Object() {
    if (!immortal) liveObjects.fetch_sub(1, std::memory_order_relaxed);
}

void fail(const char* caller, const char* problem) {
    std::fprintf(stderr, "%s: %s\n", caller, problem);
    std::abort();
}

// The cast from the opaque pointer works because handOut converts to Object* before it erases the
// type.
const Object& object(CFTypeRef ref, const char* caller) {
    if (ref == nullptr) fail(caller, "NULL object");
    return *static_cast<const Object*>(ref);
}

CFHashCode hashBytes(const void* bytes, size_t length) {
    // FNV-1a: cheap, and good enough for the handful of keys a dictionary holds here.
    CFHashCode h = 1469598103934665603ul;
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < length; ++i) h = (h ^ p[i]) * 1099511628211ul;
    return h;
}

const void* retainObject(CFAllocatorRef, const void* v) {
    return CFRetain(v);
}
void releaseObject(CFAllocatorRef, const void* v) {
    CFRelease(v);
}

}  // namespace zur::cf

using zur::cf::Object;
using zur::cf::object;

CFTypeRef CFRetain(CFTypeRef cf) {
    const Object& o = object(cf, "CFRetain");
    // Relaxed order is enough, since the caller already holds a reference that keeps the object
    // alive.
    if (!o.immortal) const_cast<Object&>(o).refCount.fetch_add(1, std::memory_order_relaxed);
    return cf;
}

void CFRelease(CFTypeRef cf) {
    const Object& o = object(cf, "CFRelease");
    if (o.immortal) return;
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // acq_rel makes writes by other releasing threads visible before the destructor runs.
    if (const_cast<Object&>(o).refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete &o;
}

CFIndex CFGetRetainCount(CFTypeRef cf) {
    const Object& o = object(cf, "CFGetRetainCount");
    return o.immortal ? LONG_MAX : o.refCount.load(std::memory_order_relaxed);
}

CFTypeID CFGetTypeID(CFTypeRef cf) {
    return object(cf, "CFGetTypeID").typeID;
}

Boolean CFEqual(CFTypeRef a, CFTypeRef b) {
    const Object& x = object(a, "CFEqual");
    const Object& y = object(b, "CFEqual");
    if (&x == &y) return true;
    // The types must match first, because equals casts its argument without checking it.
    return x.typeID == y.typeID && x.equals(y);
}

CFHashCode CFHash(CFTypeRef cf) {
    return object(cf, "CFHash").hash();
}

CFAbsoluteTime CFAbsoluteTimeGetCurrent(void) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // A clock reading of 978307201.5 seconds since 1970 gives 1.5.
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9 - kCFAbsoluteTimeIntervalSince1970;
}

long zurCFLiveObjectCount(void) {
    return zur::cf::liveObjects.load(std::memory_order_relaxed);
}
