/*
 * Checks the platform layer at two levels: the Audio Unit records and codes that cross between
 * host and plug-in, and the behaviour of the Core Foundation objects passed along with them. The
 * layout tests compare sizes, field offsets and constants with fixed numbers. The object tests
 * share a fixture that notes the number of live objects before a test and expects the same number
 * afterwards, so a test has to balance its own references. Objects obtained from Create or Copy
 * functions are released by the test, while those read with Get functions are borrowed from their
 * container.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/au/AudioToolbox.h"
#include "platform/cf/CoreFoundation.h"

namespace {

// ---- records as a host lays them out ----

TEST(PlatformLayout, RecordSizesMatchThe64BitAbi) {
    // Host and plug-in read the same memory, so a size that differs shifts whatever follows. The
    // expected numbers include padding: AUPreset is a 4-byte number, 4 bytes of padding and an
    // 8-byte pointer, 16 in all.
    struct Case {
        const char* name;
        size_t actual, expected;
    };
    const Case cases[] = {
        {"AudioComponentDescription", sizeof(AudioComponentDescription), 20},
        {"AudioComponentPlugInInterface", sizeof(AudioComponentPlugInInterface), 32},
        {"AudioStreamBasicDescription", sizeof(AudioStreamBasicDescription), 40},
        {"AudioUnitParameterInfo", sizeof(AudioUnitParameterInfo), 104},
        {"AUPreset", sizeof(AUPreset), 16},
        {"AudioUnitParameterEvent", sizeof(AudioUnitParameterEvent), 32},
        {"AudioUnitParameter", sizeof(AudioUnitParameter), 24},
        {"AUChannelInfo", sizeof(AUChannelInfo), 4},
        {"AudioBuffer", sizeof(AudioBuffer), 16},
        {"AudioBufferList", sizeof(AudioBufferList), 24},
        {"SMPTETime", sizeof(SMPTETime), 24},
        {"AudioTimeStamp", sizeof(AudioTimeStamp), 64},
        {"HostCallbackInfo", sizeof(HostCallbackInfo), 40},
        {"AudioUnitConnection", sizeof(AudioUnitConnection), 16},
        {"AURenderCallbackStruct", sizeof(AURenderCallbackStruct), 16},
        {"AudioUnitCocoaViewInfo", sizeof(AudioUnitCocoaViewInfo), 16},
    };
    // EXPECT lets the loop go on after a mismatch, so one run names every record that differs.
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

// A matching total size doesn't prove the layout, since two fields of equal size could trade
// places. Offsets pin the fields themselves.
TEST(PlatformLayout, FieldOffsetsMatchThe64BitAbi) {
    struct Case {
        const char* name;
        size_t actual, expected;
    };
    // The event's values form a union at offset 16, so its variants start at the same place. An
    // immediate value follows one 4-byte field, 16 + 4 = 20; a ramp's end value follows three, 16
    // + 12 = 28.
    const Case cases[] = {
        {"ParameterInfo.unitName", offsetof(AudioUnitParameterInfo, unitName), 56},
        {"ParameterInfo.clumpID", offsetof(AudioUnitParameterInfo, clumpID), 64},
        {"ParameterInfo.cfNameString", offsetof(AudioUnitParameterInfo, cfNameString), 72},
        {"ParameterInfo.unit", offsetof(AudioUnitParameterInfo, unit), 80},
        {"ParameterInfo.minValue", offsetof(AudioUnitParameterInfo, minValue), 84},
        {"ParameterInfo.maxValue", offsetof(AudioUnitParameterInfo, maxValue), 88},
        {"ParameterInfo.defaultValue", offsetof(AudioUnitParameterInfo, defaultValue), 92},
        {"ParameterInfo.flags", offsetof(AudioUnitParameterInfo, flags), 96},
        {"AUPreset.presetName", offsetof(AUPreset, presetName), 8},
        {"ParameterEvent.eventValues", offsetof(AudioUnitParameterEvent, eventValues), 16},
        {"ParameterEvent.ramp.endValue", offsetof(AudioUnitParameterEvent, eventValues.ramp.endValue), 28},
        {"ParameterEvent.immediate.value", offsetof(AudioUnitParameterEvent, eventValues.immediate.value),
         20},
        {"Parameter.mParameterID", offsetof(AudioUnitParameter, mParameterID), 8},
        {"Parameter.mElement", offsetof(AudioUnitParameter, mElement), 16},
        {"ASBD.mFormatID", offsetof(AudioStreamBasicDescription, mFormatID), 8},
        {"ASBD.mChannelsPerFrame", offsetof(AudioStreamBasicDescription, mChannelsPerFrame), 28},
        {"BufferList.mBuffers", offsetof(AudioBufferList, mBuffers), 8},
        {"Buffer.mData", offsetof(AudioBuffer, mData), 8},
        {"TimeStamp.mSMPTETime", offsetof(AudioTimeStamp, mSMPTETime), 32},
        {"TimeStamp.mFlags", offsetof(AudioTimeStamp, mFlags), 56},
        {"HostCallbackInfo.beatAndTempoProc", offsetof(HostCallbackInfo, beatAndTempoProc), 8},
        {"HostCallbackInfo.transportStateProc2", offsetof(HostCallbackInfo, transportStateProc2), 32},
        {"Connection.sourceOutputNumber", offsetof(AudioUnitConnection, sourceOutputNumber), 8},
        {"PlugInInterface.Lookup", offsetof(AudioComponentPlugInInterface, Lookup), 16},
        {"PlugInInterface.reserved", offsetof(AudioComponentPlugInInterface, reserved), 24},
        {"Description.componentFlagsMask", offsetof(AudioComponentDescription, componentFlagsMask), 16},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

// These codes travel as bare numbers, so a wrong one would still compile and only be misread at
// the other side.
TEST(PlatformLayout, CodesHaveThePlatformValues) {
    EXPECT_EQ(kAudioUnitType_Effect, 0x61756678u);  // ZUR_FOURCC('a', 'u', 'f', 'x')
    EXPECT_EQ(kAudioUnitType_MusicDevice, 0x61756D75u);
    EXPECT_EQ(kAudioUnitType_MusicEffect, 0x61756D66u);
    EXPECT_EQ(kAudioFormatLinearPCM, 0x6C70636Du);
    // The bits are 0x40000000 for readable, 0x80000000 for writable and 0x08000000 for the
    // CFString name, which together make 0xC8000000.
    EXPECT_EQ(kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable |
                  kAudioUnitParameterFlag_HasCFNameString,
              0xC8000000u);
    EXPECT_EQ(kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_HasCFNameString |
                  kAudioUnitParameterFlag_MeterReadOnly,
              0x48008000u);
    EXPECT_EQ(kAudioUnitRenderAction_PostRender | kAudioUnitRenderAction_PostRenderError, 0x108u);
    // Float is 0x1, packed 0x8 and non-interleaved 0x20, so together they are 0x29.
    EXPECT_EQ(kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved, 0x29u);
    EXPECT_EQ(kMusicDeviceMIDIEventSelect, 0x101);
    EXPECT_EQ(kAudioUnitRenderSelect, 14);
}

// ---- Core Foundation stand-in ----

// Every test must give back every object it made.
class CF : public ::testing::Test {
  protected:
    // The baseline is taken per test instead of assuming zero, since objects may already be alive
    // in the process. An ASSERT that ends a test early skips its releases, so a leak message can
    // follow the real failure.
    void SetUp() override { liveAtStart = zurCFLiveObjectCount(); }
    void TearDown() override { EXPECT_EQ(zurCFLiveObjectCount(), liveAtStart) << "objects leaked"; }

    // The caller owns the result and must release it. Text that isn't valid UTF-8 gives null,
    // which the encoding test relies on.
    static CFStringRef str(const char* s) {
        return CFStringCreateWithCString(nullptr, s, kCFStringEncodingUTF8);
    }
    // Passing the address of a parameter works because the number copies the value during the
    // call.
    static CFNumberRef int32(SInt32 v) { return CFNumberCreate(nullptr, kCFNumberSInt32Type, &v); }

    long liveAtStart = 0;
};

// Creation counts as the first reference. Releasing from 2 to 1 must leave the object alive, and
// only the release of the last one lowers the live count; after that s may not be touched.
TEST_F(CF, RetainAndReleaseCountAndFreeObjects) {
    CFStringRef s = str("DRIVE");
    EXPECT_EQ(zurCFLiveObjectCount(), liveAtStart + 1);
    EXPECT_EQ(CFGetRetainCount(s), 1);
    EXPECT_EQ(CFRetain(s), s);
    EXPECT_EQ(CFGetRetainCount(s), 2);
    CFRelease(s);
    EXPECT_EQ(zurCFLiveObjectCount(), liveAtStart + 1);
    CFRelease(s);
    EXPECT_EQ(zurCFLiveObjectCount(), liveAtStart);
}

// Each pass is a balanced retain and release, and the creator's reference is held throughout, so
// the count never drops to 0 while the threads run. A lost update in the 400,000 operations would
// leave a final count other than 1 or free the object early.
TEST_F(CF, ReferenceCountsAreThreadSafe) {
    CFDataRef d = CFDataCreate(nullptr, nullptr, 0);
    auto churn = [d] {
        for (int i = 0; i < 100000; ++i) {
            CFRetain(d);
            CFRelease(d);
        }
    };
    std::thread a(churn), b(churn);
    a.join();
    b.join();
    EXPECT_EQ(CFGetRetainCount(d), 1);
    CFRelease(d);
}

// Equal CFSTR texts yield the same object, so they can be compared by pointer. Releasing a
// constant has no effect, which is why both a and the booleans are still used after their release.
TEST_F(CF, ConstantsAreImmortalAndUncounted) {
    CFStringRef a = CFSTR("Untitled");
    EXPECT_EQ(a, CFSTR("Untitled"));
    CFRelease(a);
    CFRelease(kCFBooleanTrue);
    EXPECT_EQ(zurCFLiveObjectCount(), liveAtStart);
    EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
    EXPECT_FALSE(CFBooleanGetValue(kCFBooleanFalse));
    EXPECT_EQ(CFGetTypeID(kCFBooleanFalse), CFBooleanGetTypeID());
    EXPECT_STREQ(CFStringGetCStringPtr(a, kCFStringEncodingUTF8), "Untitled");
}

TEST_F(CF, TypeIdsTellObjectsApart) {
    CFStringRef s = str("x");
    CFNumberRef n = int32(1);
    CFMutableDataRef d = CFDataCreateMutable(nullptr, 0);
    CFArrayRef a = CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks);
    CFMutableDictionaryRef m = CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr);
    // The order here must match that of ids: the loops expect a match exactly when the indexes are
    // equal, which also proves that the six type ids differ from one another.
    const CFTypeRef objects[] = {s, n, d, a, m, kCFBooleanTrue};
    const CFTypeID ids[] = {CFStringGetTypeID(), CFNumberGetTypeID(),     CFDataGetTypeID(),
                            CFArrayGetTypeID(),  CFDictionaryGetTypeID(), CFBooleanGetTypeID()};
    for (size_t i = 0; i < 6; ++i) {
        for (size_t j = 0; j < 6; ++j) EXPECT_EQ(CFGetTypeID(objects[i]) == ids[j], i == j) << i << "," << j;
    }
    EXPECT_FALSE(CFEqual(s, n));
    // Stops at 5 because the last entry is the boolean constant, which this test didn't create.
    for (size_t i = 0; i < 5; ++i) CFRelease(objects[i]);
}

TEST_F(CF, StringsConvertBetweenEncodings) {
    // The letter e is written as \x65 because a plain e after \x9F would be read as another digit
    // of that hex escape.
    CFStringRef s = str("Gr\xC3\xBC\xC3\x9F\x65 \xF0\x9F\x8E\xB5");  // "Grüße 🎵"
    EXPECT_EQ(CFStringGetLength(s), 8);                              // the note counts as two UTF-16 units
    char buf[32];
    // The text takes 12 bytes in UTF-8: 2 for "Gr", 2 each for the two accented letters, 1 for e,
    // 1 for the space and 4 for the note. With the closing zero it needs 13, which the two checks
    // further down test from both sides.
    ASSERT_TRUE(CFStringGetCString(s, buf, sizeof buf, kCFStringEncodingUTF8));
    EXPECT_STREQ(buf, "Gr\xC3\xBC\xC3\x9F\x65 \xF0\x9F\x8E\xB5");
    // Characters that the target encoding lacks make the conversion fail; they aren't replaced by
    // a substitute.
    EXPECT_FALSE(CFStringGetCString(s, buf, sizeof buf, kCFStringEncodingASCII));
    EXPECT_FALSE(CFStringGetCString(s, buf, 12, kCFStringEncodingUTF8))
        << "12 bytes leave no room for the zero";
    EXPECT_TRUE(CFStringGetCString(s, buf, 13, kCFStringEncodingUTF8));
    EXPECT_EQ(CFStringGetCStringPtr(s, kCFStringEncodingASCII), nullptr);

    // The same word from Latin-1 bytes and from UTF-8 must be one value. Equal strings also need
    // equal hashes, or a dictionary could miss a key that came in through another encoding.
    CFStringRef latin = CFStringCreateWithCString(nullptr, "Gr\xFC\xDF\x65", kCFStringEncodingISOLatin1);
    CFStringRef utf8 = str("Gr\xC3\xBC\xC3\x9F\x65");
    EXPECT_TRUE(CFEqual(latin, utf8));
    EXPECT_EQ(CFHash(latin), CFHash(utf8));
    ASSERT_TRUE(CFStringGetCString(utf8, buf, sizeof buf, kCFStringEncodingISOLatin1));
    EXPECT_STREQ(buf, "Gr\xFC\xDF\x65");

    // Malformed input yields null instead of a repaired string: 0xC3 needs a continuation byte
    // after it, 0xC0 0xAF spends two bytes on a character that fits in one, and 0x80 is beyond
    // ASCII. No object is made, so there is nothing to release.
    EXPECT_EQ(str("bad \xC3("), nullptr);
    EXPECT_EQ(str("overlong \xC0\xAF"), nullptr);
    EXPECT_EQ(CFStringCreateWithCString(nullptr, "\x80", kCFStringEncodingASCII), nullptr);
    CFRelease(s);
    CFRelease(latin);
    CFRelease(utf8);
}

TEST_F(CF, NumbersConvertAndSayWhetherExactly) {
    // One stored value and the type it is read back as. storedAsFloat picks whether the number is
    // created from a Float64 or from an SInt64, since the two follow different conversion rules.
    struct Case {
        double stored;
        bool storedAsFloat;
        CFNumberType to;
        double expected;
        bool lossless;
    };
    // Floating values are cut toward zero (-3.5 gives -3), held at the limit when too large (1e12
    // gives 2147483647), and NaN gives 0. Integers read into a smaller integer keep their low
    // bits: 300 - 256 = 44. The last row is 2^24 + 1, the first whole number a Float32 can't hold.
    const Case cases[] = {
        {3.0, true, kCFNumberSInt32Type, 3, true},
        {3.5, true, kCFNumberSInt32Type, 3, false},
        {-3.5, true, kCFNumberIntType, -3, false},
        {1e12, true, kCFNumberSInt32Type, 2147483647, false},
        {NAN, true, kCFNumberSInt32Type, 0, false},
        {0.1, true, kCFNumberFloat32Type, 0.1f, false},
        {0.5, true, kCFNumberFloat32Type, 0.5, true},
        {0.1, true, kCFNumberDoubleType, 0.1, true},
        {300, false, kCFNumberSInt8Type, 44, false},
        {300, false, kCFNumberSInt16Type, 300, true},
        {-7, false, kCFNumberSInt64Type, -7, true},
        {-7, false, kCFNumberFloat64Type, -7, true},
        {16777217, false, kCFNumberFloat32Type, 16777216, false},
    };
    for (const Case& c : cases) {
        CFNumberRef n = nullptr;
        if (c.storedAsFloat) {
            n = CFNumberCreate(nullptr, kCFNumberFloat64Type, &c.stored);
        } else {
            // The rows stored as integers hold whole numbers small enough for a double, so this
            // cast is exact.
            const SInt64 i = SInt64(c.stored);
            n = CFNumberCreate(nullptr, kCFNumberSInt64Type, &i);
        }
        double got = 0;
        bool lossless = false;
        // CFNumberGetValue writes through an untyped pointer, so the variable must have exactly
        // the size that the type names; a smaller one would be overrun. Each v starts
        // uninitialised, and got is checked for lossy rows too, so the call has to store its value
        // even when it returns false.
        switch (c.to) {
            case kCFNumberSInt8Type: {
                SInt8 v;
                lossless = CFNumberGetValue(n, c.to, &v);
                got = v;
                break;
            }
            case kCFNumberSInt16Type: {
                SInt16 v;
                lossless = CFNumberGetValue(n, c.to, &v);
                got = v;
                break;
            }
            // kCFNumberIntType stands for a C int, which has 32 bits here, so both types share one
            // variable.
            case kCFNumberSInt32Type:
            case kCFNumberIntType: {
                SInt32 v;
                lossless = CFNumberGetValue(n, c.to, &v);
                got = v;
                break;
            }
            case kCFNumberSInt64Type: {
                SInt64 v;
                lossless = CFNumberGetValue(n, c.to, &v);
                got = double(v);
                break;
            }
            case kCFNumberFloat32Type: {
                Float32 v;
                lossless = CFNumberGetValue(n, c.to, &v);
                got = v;
                break;
            }
            default: {
                Float64 v;
                lossless = CFNumberGetValue(n, c.to, &v);
                got = v;
                break;
            }
        }
        // An exact comparison is right because the table already lists the rounded result, such as
        // 0.1f instead of 0.1. The NaN row expects 0, so NaN itself is never compared.
        EXPECT_EQ(got, c.expected) << c.stored << " as type " << c.to;
        EXPECT_EQ(lossless, c.lossless) << c.stored << " as type " << c.to;
        CFRelease(n);
    }
}

// Types named after C types are reported as sized ones: int as SInt32, float as Float32, double as
// Float64. Code that switches on the reported type has to expect the sized names.
TEST_F(CF, NumbersReportSizedTypesAndCompareByValue) {
    const int i = 7;
    const double d = 7.0, half = 7.5;
    const float f = 7.5f;
    CFNumberRef ni = CFNumberCreate(nullptr, kCFNumberIntType, &i);
    CFNumberRef nd = CFNumberCreate(nullptr, kCFNumberDoubleType, &d);
    CFNumberRef nh = CFNumberCreate(nullptr, kCFNumberFloat64Type, &half);
    CFNumberRef nf = CFNumberCreate(nullptr, kCFNumberFloatType, &f);
    EXPECT_EQ(CFNumberGetType(ni), kCFNumberSInt32Type);
    EXPECT_EQ(CFNumberGetType(nd), kCFNumberFloat64Type);
    EXPECT_EQ(CFNumberGetType(nf), kCFNumberFloat32Type);
    EXPECT_FALSE(CFNumberIsFloatType(ni));
    EXPECT_TRUE(CFNumberIsFloatType(nf));
    // The integer 7 equals the double 7.0, so their hashes must agree as well. 7.5 is exact in
    // both float widths, which lets nh and nf be equal without a tolerance.
    EXPECT_TRUE(CFEqual(ni, nd));
    EXPECT_EQ(CFHash(ni), CFHash(nd));
    EXPECT_TRUE(CFEqual(nh, nf));
    EXPECT_FALSE(CFEqual(ni, nh));
    for (CFNumberRef n : {ni, nd, nh, nf}) CFRelease(n);
}

TEST_F(CF, DataCopiesAndGrows) {
    const UInt8 magic[] = {0x5A, 0x55, 0x52, 0x70};
    // Appending 4 bytes and then the first 2 again gives 6 bytes, the last of them 0x55. The byte
    // pointer is fetched anew for each access, since a change of length may move the storage.
    CFMutableDataRef m = CFDataCreateMutable(nullptr, 0);
    CFDataAppendBytes(m, magic, 4);
    CFDataAppendBytes(m, magic, 2);
    ASSERT_EQ(CFDataGetLength(m), 6);
    EXPECT_EQ(CFDataGetBytePtr(m)[5], 0x55);
    CFDataGetMutableBytePtr(m)[5] = 0x00;
    UInt8 tail[2] = {};
    // The range is a start and a length, not a start and an end: bytes 4 and 5, the second of them
    // just overwritten with 0.
    CFDataGetBytes(m, CFRangeMake(4, 2), tail);
    EXPECT_EQ(tail[0], 0x5A);
    EXPECT_EQ(tail[1], 0x00);

    // Cutting back to 4 drops the changed tail and leaves the original bytes, so mutable and
    // immutable data compare equal by content.
    CFDataSetLength(m, 4);
    CFDataRef d = CFDataCreate(nullptr, magic, 4);
    EXPECT_TRUE(CFEqual(m, d));
    CFDataRef copy = CFDataCreateCopy(nullptr, m);
    CFDataSetLength(m, 8);  // grows with zeros, and the copy is unaffected
    EXPECT_EQ(CFDataGetBytePtr(m)[7], 0);
    EXPECT_EQ(CFDataGetLength(copy), 4);
    // A braced list needs one element type, hence the casts to CFTypeRef.
    for (CFTypeRef o : {CFTypeRef(m), CFTypeRef(d), CFTypeRef(copy)}) CFRelease(o);
}

TEST_F(CF, ArraysRetainWithTypeCallBacksOnly) {
    CFStringRef s = str("Normal");
    // The type callbacks make the array retain what it is given, so s now has two references: the
    // test's and the array's.
    CFMutableArrayRef owning = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFArrayAppendValue(owning, s);
    EXPECT_EQ(CFGetRetainCount(s), 2);

    // Without callbacks the array stores bare addresses and neither retains nor compares their
    // content. It can therefore hold records on the stack, even the same one twice, but must not
    // be used after the record is gone.
    AUPreset record{3, s};
    const void* values[] = {&record, &record};
    CFArrayRef plain = CFArrayCreate(nullptr, values, 2, nullptr);  // pointers that are not objects
    EXPECT_EQ(CFArrayGetCount(plain), 2);
    EXPECT_EQ(static_cast<const AUPreset*>(CFArrayGetValueAtIndex(plain, 1))->presetNumber, 3);
    CFRelease(plain);
    // Releasing the plain array leaves the count at 2: it didn't own the record, nor the string
    // inside it.
    EXPECT_EQ(CFGetRetainCount(s), 2);

    CFRelease(s);  // the array keeps it alive
    EXPECT_STREQ(CFStringGetCStringPtr(static_cast<CFStringRef>(CFArrayGetValueAtIndex(owning, 0)),
                                       kCFStringEncodingUTF8),
                 "Normal");
    // The array holds the last reference to s by now, so this release frees both objects.
    CFRelease(owning);
}

TEST_F(CF, MutableArraysInsertReplaceAndRemove) {
    CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFNumberRef n[4];
    for (int i = 0; i < 4; ++i) n[i] = int32(i);
    // The contents go from [0, 2] to [0, 1, 2] after the insertion and to [0, 1, 3] after the
    // replacement.
    CFArrayAppendValue(a, n[0]);
    CFArrayAppendValue(a, n[2]);
    CFArrayInsertValueAtIndex(a, 1, n[1]);
    CFArraySetValueAtIndex(a, 2, n[3]);  // replaces n[2], which the array releases
    EXPECT_EQ(CFGetRetainCount(n[2]), 1);
    CFArraySetValueAtIndex(a, 0, n[0]);  // the same object again survives
    // Two references as before: one from the test, one from the array. Storing an element over
    // itself must neither add a reference nor lose one.
    EXPECT_EQ(CFGetRetainCount(n[0]), 2);
    ASSERT_EQ(CFArrayGetCount(a), 3);
    EXPECT_EQ(CFArrayGetValueAtIndex(a, 1), n[1]);
    EXPECT_EQ(CFArrayGetValueAtIndex(a, 2), n[3]);
    // Later elements move down by one, so n[1] is now at index 0.
    CFArrayRemoveValueAtIndex(a, 0);
    EXPECT_EQ(CFGetRetainCount(n[0]), 1);
    EXPECT_EQ(CFArrayGetValueAtIndex(a, 0), n[1]);

    const void* same[] = {n[1], n[3]};
    CFArrayRef b = CFArrayCreate(nullptr, same, 2, &kCFTypeArrayCallBacks);
    // Arrays are equal when they have the same length and equal elements in the same order; here
    // both hold [1, 3].
    EXPECT_TRUE(CFEqual(a, b));
    CFArrayRemoveAllValues(a);
    EXPECT_EQ(CFArrayGetCount(a), 0);
    EXPECT_FALSE(CFEqual(a, b));
    CFRelease(a);
    CFRelease(b);
    // Both arrays have given up their references, so these releases free the numbers.
    for (CFNumberRef x : n) CFRelease(x);
}

TEST_F(CF, DictionariesCompareKeysByValue) {
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                         &kCFTypeDictionaryValueCallBacks);
    CFStringRef key = str("version");
    CFNumberRef zero = int32(0), one = int32(1);
    CFDictionarySetValue(d, key, zero);
    CFRelease(key);  // the dictionary keeps its own reference

    // The test gave up key above, so from here on it looks up with an object of its own, which
    // also shows that the lookup goes by hash and equality.
    CFStringRef probe = str("version");  // a different object with the same text
    EXPECT_EQ(CFDictionaryGetValue(d, probe), zero);
    EXPECT_TRUE(CFDictionaryContainsKey(d, CFSTR("version")));
    EXPECT_EQ(CFDictionaryGetValue(d, CFSTR("data")), nullptr);

    CFDictionaryAddValue(d, probe, one);  // present already: no change
    EXPECT_EQ(CFDictionaryGetValue(d, probe), zero);
    CFDictionarySetValue(d, probe, one);  // replaces, releasing the old value
    // zero is back to the test's own reference, while one has gained the dictionary's.
    EXPECT_EQ(CFGetRetainCount(zero), 1);
    EXPECT_EQ(CFGetRetainCount(one), 2);
    EXPECT_EQ(CFDictionaryGetCount(d), 1);

    // This makes two entries, the exact number the arrays below have room for:
    // CFDictionaryGetKeysAndValues is given no capacity and writes them all.
    CFDictionarySetValue(d, CFSTR("name"), CFSTR("Lead Vocal - Warm"));
    const void* keys[2];
    const void* values[2];
    CFDictionaryGetKeysAndValues(d, keys, values);
    EXPECT_TRUE(CFEqual(keys[0], probe)) << "insertion order kept";
    EXPECT_EQ(values[1], CFSTR("Lead Vocal - Warm"));

    const void* value = nullptr;
    EXPECT_TRUE(CFDictionaryGetValueIfPresent(d, probe, &value));
    EXPECT_EQ(value, one);
    // Removal drops the dictionary's references to key and value. The value fetched just before
    // was only borrowed; one stays valid because the test still holds it.
    CFDictionaryRemoveValue(d, probe);
    EXPECT_EQ(CFGetRetainCount(one), 1);
    EXPECT_FALSE(CFDictionaryGetValueIfPresent(d, probe, &value));
    CFRelease(d);
    for (CFTypeRef o : {CFTypeRef(probe), CFTypeRef(zero), CFTypeRef(one)}) CFRelease(o);
}

TEST_F(CF, DictionariesWithoutCallBacksUseAddresses) {
    // Arrays are used instead of two literals because a compiler may merge equal literals into one
    // address, and the test needs two addresses with the same text.
    char a[] = "k", b[] = "k";
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr);
    // With null callbacks keys are compared as pointers and nothing is retained, so plain C memory
    // may serve as key and value. Looking up b fails although its text equals that of a.
    CFDictionarySetValue(d, a, b);
    EXPECT_EQ(CFDictionaryGetValue(d, a), b);
    EXPECT_EQ(CFDictionaryGetValue(d, b), nullptr);
    CFRelease(d);
}

TEST_F(CF, NestedStateDictionaryIsReleasedWhole) {
    const long before = zurCFLiveObjectCount();
    CFMutableDictionaryRef state = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                             &kCFTypeDictionaryValueCallBacks);
    const char* keys[] = {"version", "type", "subtype", "manufacturer"};
    for (const char* k : keys) {
        CFStringRef key = str(k);
        CFNumberRef value = int32(0);
        CFDictionarySetValue(state, key, value);
        // The dictionary has retained both, so dropping the local references leaves it as the only
        // owner, and releasing it can free them.
        CFRelease(key);
        CFRelease(value);
    }
    CFMutableArrayRef list = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFArrayAppendValue(list, CFSTR("Normal"));
    CFDictionarySetValue(state, CFSTR("strings"), list);
    CFRelease(list);

    // An empty dictionary, built from null arrays with a count of 0. It must differ from the
    // filled one, and it is released before the count so that it doesn't add to the ten.
    CFDictionaryRef copy = CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                              &kCFTypeDictionaryValueCallBacks);
    EXPECT_FALSE(CFEqual(state, copy));
    CFRelease(copy);
    EXPECT_EQ(zurCFLiveObjectCount(), before + 10);  // dictionary, 4 keys, 4 numbers, array
    // One release has to travel down through keys, values and the nested array. The constant
    // strings never entered the count.
    CFRelease(state);
    EXPECT_EQ(zurCFLiveObjectCount(), before);
}

TEST_F(CF, FileUrlsWalkPaths) {
    const char* image = "/opt/Vostral.component/Contents/MacOS/Vostral";
    // The length leaves out the closing zero, and false says that the path names a file, not a
    // folder.
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(image),
                                                           CFIndex(std::strlen(image)), false);
    CFURLRef bundle = url;
    // Three steps go from the binary to MacOS, then Contents, then the bundle folder. The parent
    // is made before the old URL is released, because it is derived from it. After the first pass
    // url is gone and only bundle may be used.
    for (int i = 0; i < 3; ++i) {
        CFURLRef up = CFURLCreateCopyDeletingLastPathComponent(nullptr, bundle);
        CFRelease(bundle);
        bundle = up;
    }
    CFStringRef path = CFURLCopyFileSystemPath(bundle, kCFURLPOSIXPathStyle);
    EXPECT_STREQ(CFStringGetCStringPtr(path, kCFStringEncodingUTF8), "/opt/Vostral.component");
    // What remains after removing a last component is a folder, even though the first URL was
    // created as a file.
    EXPECT_TRUE(CFURLHasDirectoryPath(bundle));

    CFURLRef resources = CFURLCreateCopyAppendingPathComponent(nullptr, bundle, CFSTR("Resources"), true);
    UInt8 buf[64];
    ASSERT_TRUE(CFURLGetFileSystemRepresentation(resources, true, buf, sizeof buf));
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "/opt/Vostral.component/Resources");
    // The path needs 32 bytes and a closing zero, so 10 must be reported as a failure, not
    // answered with a shortened path.
    EXPECT_FALSE(CFURLGetFileSystemRepresentation(resources, true, buf, 10));

    // A trailing slash on a folder doesn't make it a different URL, so this equals the one reached
    // by walking up.
    CFStringRef withSlash = str("/opt/Vostral.component/");
    CFURLRef again = CFURLCreateWithFileSystemPath(nullptr, withSlash, kCFURLPOSIXPathStyle, true);
    EXPECT_TRUE(CFEqual(again, bundle));
    CFURLRef root = CFURLCreateWithFileSystemPath(nullptr, CFSTR("/"), kCFURLPOSIXPathStyle, true);
    // The root has no parent. Asking for it gives the root again, as a new reference that needs
    // its own release, so a loop that walks upward must stop by comparison and not wait for null.
    CFURLRef stillRoot = CFURLCreateCopyDeletingLastPathComponent(nullptr, root);
    EXPECT_TRUE(CFEqual(root, stillRoot));
    for (CFTypeRef o : {CFTypeRef(bundle), CFTypeRef(path), CFTypeRef(resources), CFTypeRef(withSlash),
                        CFTypeRef(again), CFTypeRef(root), CFTypeRef(stillRoot)})
        CFRelease(o);
}

TEST_F(CF, AbsoluteTimeCountsFrom2001) {
    // The result is in seconds. The bounds allow about 25 to 200 years of 365 days; milliseconds
    // would exceed the upper one, and a machine whose clock is set too far back fails the lower
    // one.
    const CFAbsoluteTime now = CFAbsoluteTimeGetCurrent();
    EXPECT_GT(now, 25.0 * 365 * 86400);  // after 2026
    EXPECT_LT(now, 200.0 * 365 * 86400);
}

}  // namespace
