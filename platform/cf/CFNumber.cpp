/*
 * Keeps a number as a 64-bit integer or a double, with a sized type telling which of the two
 * counts, and converts it when it is read. sizedType folds the C type names into six sized types
 * first, so the later switches deal only with those. Reading writes a result even when the
 * conversion loses something, and the return value reports the loss. Booleans are two static
 * objects shared by all users.
 */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/cf/CFRuntime.h"

namespace zur::cf {
namespace {

// The sized type every C type name stands for on a 64-bit system.
CFNumberType sizedType(CFNumberType type, const char* caller) {
    switch (type) {
        case kCFNumberSInt8Type:
        case kCFNumberCharType:
            return kCFNumberSInt8Type;
        case kCFNumberSInt16Type:
        case kCFNumberShortType:
            return kCFNumberSInt16Type;
        case kCFNumberSInt32Type:
        case kCFNumberIntType:
            return kCFNumberSInt32Type;
        case kCFNumberSInt64Type:
        case kCFNumberLongType:
        case kCFNumberLongLongType:
        case kCFNumberCFIndexType:
        case kCFNumberNSIntegerType:
            return kCFNumberSInt64Type;
        case kCFNumberFloat32Type:
        case kCFNumberFloatType:
            return kCFNumberFloat32Type;
        case kCFNumberFloat64Type:
        case kCFNumberDoubleType:
        case kCFNumberCGFloatType:
            return kCFNumberFloat64Type;
        // No value is returned after this call, so the function depends on fail() not coming back.
        default:
            fail(caller, "unknown number type");
    }
}

// Expects a result of sizedType; kCFNumberDoubleType itself would give false.
bool isFloatType(CFNumberType sized) {
    return sized == kCFNumberFloat32Type || sized == kCFNumberFloat64Type;
}

// A float that holds an integer in the signed 64-bit range; sets n to it.
bool integral(double d, int64_t& n) {
    // Written as a negated range test so that NaN, which fails every comparison, is rejected. 2^63
    // is excluded because the largest int64_t is one less, while -2^63 fits; the cast below is
    // defined only inside this range.
    if (!(d >= -0x1p63 && d < 0x1p63) || std::trunc(d) != d) return false;
    n = int64_t(d);
    return true;
}

class Number final : public Object {
  public:
    Number(CFNumberType sized, int64_t i, double d)
        : Object(kNumberTypeID, false), type(sized), integer(i), real(d) {}

    bool equals(const Object& other) const override {
        const auto& o = static_cast<const Number&>(other);
        if (!isFloat() && !o.isFloat()) return integer == o.integer;
        // NaN differs from itself in plain comparison, so it is matched explicitly to keep a NaN
        // number equal to its copy.
        if (isFloat() && o.isFloat()) return real == o.real || (std::isnan(real) && std::isnan(o.real));
        // The mixed case compares as integers, not doubles: 2^53 + 1 rounds to 2^53 as a double
        // and would wrongly match the float 2^53.
        const Number& f = isFloat() ? *this : o;
        const Number& i = isFloat() ? o : *this;
        int64_t n = 0;
        return integral(f.real, n) && n == i.integer;
    }

    // Numbers that compare equal across types must hash alike, so 3 and 3.0 both hash the bytes of
    // the int64_t 3. Only floats without an exact integer value hash their own bytes.
    CFHashCode hash() const override {
        int64_t n = integer;
        if (isFloat() && !integral(real, n)) return hashBytes(&real, sizeof real);
        return hashBytes(&n, sizeof n);
    }

    bool isFloat() const { return isFloatType(type); }

    const CFNumberType type;
    const int64_t integer;  // the value when the type is an integer type
    const double real;      // the value when the type is a float type
};

// Copying the bytes lets the caller's pointer have any alignment; store does the same for writing.
template <class T>
T load(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
void store(void* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// Writes an integer into a signed type of the given width; lossless when it fits.
template <class T>
bool storeInteger(void* out, int64_t n) {
    // Narrowing keeps the low bits: 300 stored as int8_t becomes 44, which differs from 300 when
    // widened again, so the result is false.
    store(out, T(n));
    return int64_t(T(n)) == n;
}

// Writes a float into an integer type, truncating towards zero and saturating at the type's range.
template <class T>
bool storeTruncated(void* out, double d) {
    if (std::isnan(d)) {
        store(out, T(0));
        return false;
    }
    const double t = std::trunc(d);
    const double lo = double(std::numeric_limits<T>::min());
    const double hi = double(std::numeric_limits<T>::max());
    // Saturation comes before the cast, because converting an out-of-range double to an integer is
    // undefined.
    T v = t <= lo ? std::numeric_limits<T>::min() : t >= hi ? std::numeric_limits<T>::max() : T(t);
    store(out, v);
    // True only if nothing was lost. For int8_t, 3.7 writes 3 and 200.0 writes 127, both returning
    // false. For int64_t, hi rounds up to 2^63, so 2^63 saturates and double(v) == t would still
    // hold; t < hi + 1.0 is what rejects it.
    return t == d && t >= lo && t < hi + 1.0 && double(v) == t;
}

bool getInteger(const Number& n, CFNumberType sized, void* out) {
    if (n.isFloat()) {
        switch (sized) {
            case kCFNumberSInt8Type:
                return storeTruncated<int8_t>(out, n.real);
            case kCFNumberSInt16Type:
                return storeTruncated<int16_t>(out, n.real);
            case kCFNumberSInt32Type:
                return storeTruncated<int32_t>(out, n.real);
            default:
                return storeTruncated<int64_t>(out, n.real);
        }
    }
    switch (sized) {
        case kCFNumberSInt8Type:
            return storeInteger<int8_t>(out, n.integer);
        case kCFNumberSInt16Type:
            return storeInteger<int16_t>(out, n.integer);
        case kCFNumberSInt32Type:
            return storeInteger<int32_t>(out, n.integer);
        default:
            return storeInteger<int64_t>(out, n.integer);
    }
}

bool getFloat(const Number& n, CFNumberType sized, void* out) {
    if (sized == kCFNumberFloat64Type) {
        const double d = n.isFloat() ? n.real : double(n.integer);
        store(out, d);
        // A large integer may round on the way to double: 2^53 + 1 becomes 2^53 and gives false.
        // The bound is tested first because the largest int64_t rounds up to 2^63, which cannot be
        // cast back.
        return n.isFloat() || (d < 0x1p63 && int64_t(d) == n.integer);
    }
    const float f = n.isFloat() ? float(n.real) : float(n.integer);
    store(out, f);
    if (n.isFloat()) return double(f) == n.real || std::isnan(n.real);
    return double(f) < 0x1p63 && int64_t(f) == n.integer;
}

Number& number(CFTypeRef ref, const char* caller) {
    return checked<Number>(ref, kNumberTypeID, caller);
}

class Bool final : public Object {
  public:
    explicit Bool(bool v) : Object(kBooleanTypeID, true), value(v) {}
    bool equals(const Object& other) const override { return value == static_cast<const Bool&>(other).value; }
    CFHashCode hash() const override { return value ? 1 : 0; }
    const bool value;
};

// These are the only two Bool objects, as the class is private to this file.
Bool trueObject{true};
Bool falseObject{false};

}  // namespace
}  // namespace zur::cf

using namespace zur::cf;

CFTypeID CFNumberGetTypeID(void) {
    return kNumberTypeID;
}

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType theType, const void* valuePtr) {
    const CFNumberType sized = sizedType(theType, "CFNumberCreate");
    if (valuePtr == nullptr) fail("CFNumberCreate", "NULL value pointer");
    int64_t i = 0;
    double d = 0;
    // Small integers are sign-extended and a float widens to double exactly. The member not chosen
    // stays zero.
    switch (sized) {
        case kCFNumberSInt8Type:
            i = load<int8_t>(valuePtr);
            break;
        case kCFNumberSInt16Type:
            i = load<int16_t>(valuePtr);
            break;
        case kCFNumberSInt32Type:
            i = load<int32_t>(valuePtr);
            break;
        case kCFNumberSInt64Type:
            i = load<int64_t>(valuePtr);
            break;
        case kCFNumberFloat32Type:
            d = load<float>(valuePtr);
            break;
        default:
            d = load<double>(valuePtr);
            break;
    }
    return handOut<CFNumberRef>(new Number(sized, i, d));
}

// Reports the sized type, so a number created as kCFNumberIntType answers kCFNumberSInt32Type.
CFNumberType CFNumberGetType(CFNumberRef number_) {
    return number(number_, "CFNumberGetType").type;
}

Boolean CFNumberIsFloatType(CFNumberRef number_) {
    return number(number_, "CFNumberIsFloatType").isFloat();
}

// The buffer must fit the requested type, whatever type the number was created with.
Boolean CFNumberGetValue(CFNumberRef number_, CFNumberType theType, void* valuePtr) {
    const Number& n = number(number_, "CFNumberGetValue");
    const CFNumberType sized = sizedType(theType, "CFNumberGetValue");
    if (valuePtr == nullptr) fail("CFNumberGetValue", "NULL value pointer");
    return isFloatType(sized) ? getFloat(n, sized, valuePtr) : getInteger(n, sized, valuePtr);
}

// The objects are defined earlier in the same file, so they are constructed before these
// references are taken.
const CFBooleanRef kCFBooleanTrue = handOut<CFBooleanRef>(&trueObject);
const CFBooleanRef kCFBooleanFalse = handOut<CFBooleanRef>(&falseObject);

CFTypeID CFBooleanGetTypeID(void) {
    return kBooleanTypeID;
}

Boolean CFBooleanGetValue(CFBooleanRef boolean) {
    return checked<Bool>(boolean, kBooleanTypeID, "CFBooleanGetValue").value;
}
