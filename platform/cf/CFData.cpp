/*
 * Holds byte buffers as one vector-backed class, where a flag fixed at construction decides
 * whether the writing functions accept an object. Functions given an existing object resolve it
 * through data() or, for writing, mutableData(), and then work on the vector directly. Creation
 * copies the caller's bytes, so the source buffer may go away afterwards.
 */
#include <cstring>
#include <vector>

#include "platform/cf/CFRuntime.h"

namespace zur::cf {
namespace {

class Data final : public Object {
  public:
    Data(const UInt8* p, size_t n, bool isMutable)
        : Object(kDataTypeID, false), bytes(p, p + n), mutable_(isMutable) {}
    // The cast is unchecked, so both objects must already be known to be data.
    bool equals(const Object& other) const override { return bytes == static_cast<const Data&>(other).bytes; }
    CFHashCode hash() const override { return hashBytes(bytes.data(), bytes.size()); }

    std::vector<UInt8> bytes;
    const bool mutable_;
};

Data& data(CFTypeRef ref, const char* caller) {
    return checked<Data>(ref, kDataTypeID, caller);
}

Data& mutableData(CFTypeRef ref, const char* caller) {
    Data& d = data(ref, caller);
    if (!d.mutable_) fail(caller, "immutable data");
    return d;
}

// A null pointer passes only with length zero. Negative lengths must stop here, because the later
// cast to size_t would turn them into huge sizes.
void checkRange(const UInt8* bytes, CFIndex length, const char* caller) {
    if (length < 0 || (bytes == nullptr && length > 0)) fail(caller, "bad byte range");
}

}  // namespace
}  // namespace zur::cf

using namespace zur::cf;

CFTypeID CFDataGetTypeID(void) {
    return kDataTypeID;
}

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length) {
    checkRange(bytes, length, "CFDataCreate");
    return handOut<CFDataRef>(new Data(bytes, size_t(length), false));
}

CFDataRef CFDataCreateCopy(CFAllocatorRef, CFDataRef d) {
    const Data& source = data(d, "CFDataCreateCopy");
    return handOut<CFDataRef>(new Data(source.bytes.data(), source.bytes.size(), false));
}

// The capacity only reserves room: the length starts at zero and may grow past it.
CFMutableDataRef CFDataCreateMutable(CFAllocatorRef, CFIndex capacity) {
    auto* d = new Data(nullptr, 0, true);
    if (capacity > 0) d->bytes.reserve(size_t(capacity));
    return handOut<CFMutableDataRef>(d);
}

CFIndex CFDataGetLength(CFDataRef d) {
    return CFIndex(data(d, "CFDataGetLength").bytes.size());
}

// The pointer is borrowed and goes stale once the vector reallocates or the object dies.
const UInt8* CFDataGetBytePtr(CFDataRef d) {
    return data(d, "CFDataGetBytePtr").bytes.data();
}

UInt8* CFDataGetMutableBytePtr(CFMutableDataRef d) {
    return mutableData(d, "CFDataGetMutableBytePtr").bytes.data();
}

void CFDataGetBytes(CFDataRef d, CFRange range, UInt8* buffer) {
    const Data& source = data(d, "CFDataGetBytes");
    if (range.location < 0 || range.length < 0 || size_t(range.location + range.length) > source.bytes.size())
        fail("CFDataGetBytes", "range outside the data");
    // memcpy needs valid pointers even for zero bytes, and an empty vector may have a null one.
    if (range.length > 0) std::memcpy(buffer, source.bytes.data() + range.location, size_t(range.length));
}

// Growing fills with zeros and shrinking drops the tail: going from 3 bytes to 5 adds two zeros.
void CFDataSetLength(CFMutableDataRef d, CFIndex length) {
    if (length < 0) fail("CFDataSetLength", "negative length");
    mutableData(d, "CFDataSetLength").bytes.resize(size_t(length), 0);
}

void CFDataAppendBytes(CFMutableDataRef d, const UInt8* bytes, CFIndex length) {
    checkRange(bytes, length, "CFDataAppendBytes");
    Data& target = mutableData(d, "CFDataAppendBytes");
    target.bytes.insert(target.bytes.end(), bytes, bytes + length);
}
