/*
 * Checks how the plug-in saves and restores its parameters and how its presets are applied.
 * copyClassInfo turns a unit into a dictionary whose data entry is a magic number followed by
 * 8-byte pairs of ID and value; restoreClassInfo reads it back, and the later tests put the
 * property-list writer and reader between the two. The round trips fill one unit and restore into
 * another, so values cannot pass by simply staying in place. Core Foundation objects are released
 * by hand, and the random test compares the live object count before and after to find leaks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/cf/CFPropertyList.h"
#include "plugin/Vostral.h"
#include "support/DeepPropertyList.h"

namespace {

using enum VostralParam::Id;

// Gives the tests short access to parameters at global scope, element 0. get() drops the status,
// so v starts at 0 to have a defined value if the read fails.
class Unit : public Vostral {
  public:
    Unit() : Vostral(nullptr, VostralComponent::kDescription) {}
    float get(AudioUnitParameterID id) const {
        float v = 0.0f;
        getParameter(id, kAudioUnitScope_Global, 0, &v);
        return v;
    }
    void set(AudioUnitParameterID id, float v) { setParameter(id, kAudioUnitScope_Global, 0, v, 0); }
    std::vector<float> values() const {
        std::vector<float> v;
        for (UInt32 id = 0; id < parameterCount(); ++id) v.push_back(get(id));
        return v;
    }
};

CFStringRef str(const char* s) {
    return CFStringCreateWithCString(nullptr, s, kCFStringEncodingUTF8);
}

std::string text(CFStringRef s) {
    char buffer[256] = {};
    CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8);
    return buffer;
}

// Returns a borrowed pointer, null for an absent key. It lasts only while the dictionary holds the
// value, so callers finish with it before releasing dict.
const void* entry(CFDictionaryRef dict, const char* key) {
    CFStringRef k = str(key);
    const void* v = CFDictionaryGetValue(dict, k);
    CFRelease(k);
    return v;
}

// A null value removes the key, which is how the cases below make incomplete dictionaries.
// Otherwise the dictionary takes its own reference, so the caller still releases value.
void put(CFMutableDictionaryRef dict, const char* key, CFTypeRef value) {
    CFStringRef k = str(key);
    if (value)
        CFDictionarySetValue(dict, k, value);
    else
        CFDictionaryRemoveValue(dict, k);
    CFRelease(k);
}

void putInt(CFMutableDictionaryRef dict, const char* key, SInt32 v) {
    CFNumberRef n = CFNumberCreate(nullptr, kCFNumberSInt32Type, &v);
    put(dict, key, n);
    CFRelease(n);
}

// A block of (id, value) entries behind the magic, optionally cut to `length` bytes.
CFDataRef block(const std::vector<std::pair<UInt32, float>>& entries, long length = -1) {
    std::vector<UInt8> bytes = {0x5A, 0x55, 0x52, 0x70};
    for (auto [id, value] : entries) {
        UInt32 bits;
        std::memcpy(&bits, &value, 4);
        // Each word goes out high byte first whatever the host's byte order: 1.0f has the bits
        // 0x3F800000 and becomes 3F 80 00 00.
        for (UInt32 word : {id, bits})
            for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<UInt8>(word >> shift));
    }
    // A length of 15 with two entries keeps the 4-byte magic, one whole 8-byte entry and 3 bytes
    // of the second entry's ID.
    if (length >= 0) bytes.resize(static_cast<size_t>(length));
    return CFDataCreate(nullptr, bytes.data(), static_cast<CFIndex>(bytes.size()));
}

// Precondition: the key is present and holds a number. The type is checked separately because
// CFNumberGetValue would also convert from other number types.
int32_t numberAt(CFDictionaryRef dict, const char* key) {
    const auto n = static_cast<CFNumberRef>(entry(dict, key));
    EXPECT_EQ(CFNumberGetType(n), kCFNumberSInt32Type) << key;
    SInt32 v = 0;
    CFNumberGetValue(n, kCFNumberSInt32Type, &v);
    return v;
}

}  // namespace

TEST(SavedState, DefaultBlockBytesAndDictionary) {
    Unit unit;
    CFMutableDictionaryRef dict = unit.copyClassInfo();
    const auto data = static_cast<CFDataRef>(entry(dict, "data"));
    ASSERT_NE(data, nullptr);
    // 4 bytes of magic plus 46 entries of 8 bytes make 372.
    ASSERT_EQ(CFDataGetLength(data), 372);
    // After the magic come ID 0 with 1.0 (3F 80 00 00) and ID 1 with 0, so both the byte order and
    // the order of the first entries are pinned.
    const UInt8 head[] = {0x5A, 0x55, 0x52, 0x70, 0, 0, 0, 0, 0x3F, 0x80, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(CFDataGetBytePtr(data), head, sizeof head), 0);
    EXPECT_EQ(numberAt(dict, "version"), 0);
    EXPECT_EQ(numberAt(dict, "type"), static_cast<int32_t>(VostralComponent::kType));
    EXPECT_EQ(numberAt(dict, "subtype"), static_cast<int32_t>(VostralComponent::kSubtype));
    EXPECT_EQ(numberAt(dict, "manufacturer"), static_cast<int32_t>(VostralComponent::kManufacturer));
    EXPECT_EQ(text(static_cast<CFStringRef>(entry(dict, "name"))), "Init");
    CFRelease(dict);
}

// Each case edits a good dictionary named Saved and restores it into a unit set to 10, 1 and 20. A
// refusal must leave both the values and the preset name alone; an accepted dictionary brings its
// name along even when no value in it can be used.
TEST(SavedState, RestoreRules) {
    struct Case {
        const char* what;
        void (*edit)(CFMutableDictionaryRef);
        OSStatus status;
        float drive, lowCut, gateRange;  // expected afterwards (starting from 10, 1, 20)
        const char* name;
    };
    const Case cases[] = {
        {"version 1", [](CFMutableDictionaryRef d) { putInt(d, "version", 1); },
         kAudioUnitErr_InvalidPropertyValue, 10, 1, 20, "Init"},
        {"another subtype",
         [](CFMutableDictionaryRef d) { putInt(d, "subtype", ZUR_FOURCC('O', 't', 'h', 'r')); },
         kAudioUnitErr_InvalidPropertyValue, 10, 1, 20, "Init"},
        {"no manufacturer", [](CFMutableDictionaryRef d) { put(d, "manufacturer", nullptr); },
         kAudioUnitErr_InvalidPropertyValue, 10, 1, 20, "Init"},
        {"no data", [](CFMutableDictionaryRef d) { put(d, "data", nullptr); }, noErr, 10, 1, 20, "Saved"},
        {"meter and unknown IDs skipped",
         [](CFMutableDictionaryRef d) {
             // kDrive comes last so that reaching 30 shows the reader stepping over both skipped
             // entries instead of stopping at them.
             CFDataRef b = block({{kGrMeter, -12.0f}, {200, 1.0f}, {kDrive, 30.0f}});
             put(d, "data", b);
             CFRelease(b);
         },
         noErr, 30, 1, 20, "Saved"},
        {"DRIVE 100 clamps to 60",
         [](CFMutableDictionaryRef d) {
             CFDataRef b = block({{kDrive, 100.0f}});
             put(d, "data", b);
             CFRelease(b);
         },
         noErr, 60, 1, 20, "Saved"},
        {"non-finite value skipped",
         [](CFMutableDictionaryRef d) {
             // The valid entry after the NaN must still take effect, so one bad value does not end
             // the reading.
             CFDataRef b = block({{kDrive, std::numeric_limits<float>::quiet_NaN()}, {kLowCut, 3.0f}});
             put(d, "data", b);
             CFRelease(b);
         },
         noErr, 10, 3, 20, "Saved"},
        {"15-byte block applies its first entry",
         [](CFMutableDictionaryRef d) {
             CFDataRef b = block({{kDrive, 42.0f}, {kLowCut, 4.0f}}, 15);
             put(d, "data", b);
             CFRelease(b);
         },
         noErr, 42, 1, 20, "Saved"},
        {"bad magic leaves everything",
         [](CFMutableDictionaryRef d) {
             // Only the last magic byte differs. The length is given as 12 because the literal
             // contains zero bytes, at which a string-length count would stop.
             CFDataRef b = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>("ZURq\0\0\0\1\0\0\0\0"), 12);
             put(d, "data", b);
             CFRelease(b);
         },
         noErr, 10, 1, 20, "Saved"},
    };
    for (const Case& c : cases) {
        Unit source;
        CFMutableDictionaryRef dict = source.copyClassInfo();
        CFStringRef saved = str("Saved");
        put(dict, "name", saved);
        CFRelease(saved);
        c.edit(dict);

        Unit unit;
        unit.set(kDrive, 10.0f);
        unit.set(kLowCut, 1.0f);
        unit.set(kGateRange, 20.0f);
        EXPECT_EQ(unit.restoreClassInfo(dict), c.status) << c.what;
        EXPECT_EQ(unit.get(kDrive), c.drive) << c.what;
        EXPECT_EQ(unit.get(kLowCut), c.lowCut) << c.what;
        EXPECT_EQ(unit.get(kGateRange), c.gateRange) << c.what;
        AUPreset present = unit.copyPresentPreset();
        EXPECT_EQ(text(present.presetName), c.name) << c.what;
        // Number 0 with Init means the restore was refused; an accepted dictionary gives -1, the
        // number of a preset that is not from the factory.
        EXPECT_EQ(present.presetNumber, std::string(c.name) == "Init" ? 0 : -1) << c.what;
        CFRelease(present.presetName);
        CFRelease(dict);
    }
}

TEST(SavedState, RoundTripRestoresEveryValueBitForBit) {
    Unit a;
    for (UInt32 id = 0; id < 46; ++id) {
        const zur::ParamDef& d = a.paramDef(id);
        // Spreads the values over each range: ID 0 lands on the minimum, ID 1 at 37/99 of the
        // range, and ID 27 (999 % 100 = 99) on the maximum.
        a.set(id, d.minValue + (d.maxValue - d.minValue) * static_cast<float>((id * 37) % 100) / 99.0f);
    }
    CFMutableDictionaryRef dict = a.copyClassInfo();
    Unit b;
    ASSERT_EQ(b.restoreClassInfo(dict), noErr);
    for (UInt32 id = 0; id < 46; ++id) EXPECT_EQ(b.get(id), a.get(id)) << id;
    CFRelease(dict);
}

TEST(FactoryPresets, NamesValuesAndApplication) {
    const char* names[] = {"Init",           "Lead Vocal - Warm", "Lead Vocal - Bright", "Backing Vocals",
                           "Rap Vocal",      "Podcast Voice",     "Acoustic Guitar",     "Electric Guitar",
                           "Bass DI",        "Keys - Piano",      "Drum Group",          "INPUT - RECORD",
                           "TRACK - MONITOR"};
    const auto defs = Vostral::factoryPresets();
    ASSERT_EQ(defs.size(), 13u);
    for (size_t i = 0; i < defs.size(); ++i) {
        EXPECT_STREQ(defs[i].name, names[i]);
        EXPECT_EQ(defs[i].values.size(), 46u) << names[i];
    }

    Unit unit;
    CFArrayRef list = unit.copyFactoryPresets();
    ASSERT_EQ(CFArrayGetCount(list), 13);
    for (CFIndex i = 0; i < 13; ++i) {
        const auto* p = static_cast<const AUPreset*>(CFArrayGetValueAtIndex(list, i));
        EXPECT_EQ(p->presetNumber, i);
        EXPECT_EQ(text(p->presetName), names[i]);
    }
    CFRelease(list);

    ASSERT_EQ(unit.choosePresentPreset(AUPreset{2, nullptr}), noErr);
    EXPECT_EQ(unit.get(kDrive), 16.0f);
    EXPECT_EQ(unit.get(kLowCut), 2.0f);
    EXPECT_EQ(unit.get(kEqLow), 0.0f);
    EXPECT_EQ(unit.get(kEqHighFreq), 12000.0f);

    ASSERT_EQ(unit.choosePresentPreset(AUPreset{12, nullptr}), noErr);
    EXPECT_EQ(unit.get(kReverb), 1.0f);
    EXPECT_EQ(unit.get(kLimiter), 0.0f);
    // Preset 12 has just turned the reverb on and the limiter off, so these checks show that
    // preset 11 writes its own values over them instead of keeping what is set.
    ASSERT_EQ(unit.choosePresentPreset(AUPreset{11, nullptr}), noErr);
    EXPECT_EQ(unit.get(kReverb), 0.0f);
    EXPECT_EQ(unit.get(kDelay), 0.0f);
    EXPECT_EQ(unit.get(kLimiter), 1.0f);

    ASSERT_EQ(unit.choosePresentPreset(AUPreset{0, nullptr}), noErr);
    const auto table = Vostral::parameterTable();
    for (UInt32 id = 0; id < 46; ++id) EXPECT_EQ(unit.get(id), table[id].defaultValue) << id;
}

TEST(FactoryPresets, PresentPresetRules) {
    Unit unit;
    unit.prepare(48000.0, 512, 2);
    unit.reset();
    std::vector<float> noise(512, 0.25f), l(512), r(512);
    const float* in[2] = {noise.data(), noise.data()};
    float* out[2] = {l.data(), r.data()};
    // One processed block gives the meters readings to compare, taken before any preset is chosen;
    // choosing preset 3 must not overwrite them, even though meters are parameters too.
    unit.process(in, out, 2, 512);
    const std::vector<float> meters = {unit.get(kInputMeter), unit.get(kGrMeter), unit.get(kVuMeter),
                                       unit.get(kMonoSource)};

    CFStringRef any = str("whatever");
    ASSERT_EQ(unit.choosePresentPreset(AUPreset{3, any}), noErr);
    AUPreset p = unit.copyPresentPreset();
    EXPECT_EQ(p.presetNumber, 3);
    EXPECT_EQ(text(p.presetName), "Backing Vocals");
    CFRelease(p.presetName);
    EXPECT_EQ((std::vector<float>{unit.get(kInputMeter), unit.get(kGrMeter), unit.get(kVuMeter),
                                  unit.get(kMonoSource)}),
              meters);

    const std::vector<float> before = unit.values();
    CFStringRef mine = str("My Take");
    // A number of -1 only renames the current settings, so it needs a name; with a null one it is
    // refused below.
    ASSERT_EQ(unit.choosePresentPreset(AUPreset{-1, mine}), noErr);
    EXPECT_EQ(unit.values(), before);
    p = unit.copyPresentPreset();
    EXPECT_EQ(p.presetNumber, -1);
    EXPECT_EQ(text(p.presetName), "My Take");
    CFRelease(p.presetName);
    EXPECT_EQ(unit.choosePresentPreset(AUPreset{-1, nullptr}), kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(unit.choosePresentPreset(AUPreset{13, any}), kAudioUnitErr_InvalidPropertyValue);
    CFRelease(any);
    CFRelease(mine);
}

namespace {

// Random values of every property-list type, including the wrong type for a key.
CFTypeRef randomValue(std::mt19937& rng, int depth = 0) {
    // Below depth 2 arrays and dictionaries are possible too; at depth 2 only the four leaf types
    // are left, so the recursion ends after at most two nested containers.
    switch (rng() % (depth < 2 ? 6 : 4)) {
        case 0: {
            // About a third of the integers are 0 or 1, so that a version of 0, the value a saved
            // state carries, turns up among the random ones.
            SInt32 v = static_cast<SInt32>(rng() % 3 == 0 ? rng() % 2 : rng());
            return CFNumberCreate(nullptr, kCFNumberSInt32Type, &v);
        }
        case 1: {
            double v = static_cast<double>(static_cast<SInt32>(rng())) / 7.0;
            return CFNumberCreate(nullptr, kCFNumberFloat64Type, &v);
        }
        case 2:
            return str(rng() % 2 ? "Take 3" : "");
        case 3: {
            std::vector<UInt8> bytes(rng() % 400);
            for (auto& b : bytes) b = static_cast<UInt8>(rng());
            // Half of the blocks that are long enough start with the right magic; otherwise nearly
            // every one would be turned away before its entries were read.
            if (bytes.size() >= 4 && rng() % 2) std::memcpy(bytes.data(), "ZURp", 4);
            // Each further entry is made with a chance of 2 in 3. Its ID becomes 0 to 59, which
            // covers the 46 saved parameters and some IDs beyond them, while the value keeps its
            // random bits, which may form a NaN or an infinity.
            for (size_t at = 4; at + 8 <= bytes.size() && rng() % 3; at += 8) {
                bytes[at] = bytes[at + 1] = bytes[at + 2] = 0;
                bytes[at + 3] = static_cast<UInt8>(rng() % 60);
            }
            return CFDataCreate(nullptr, bytes.data(), static_cast<CFIndex>(bytes.size()));
        }
        case 4: {
            CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
            for (int i = 0; i < 3; ++i) {
                CFTypeRef v = randomValue(rng, depth + 1);
                CFArrayAppendValue(a, v);
                CFRelease(v);
            }
            return a;
        }
        default: {
            CFMutableDictionaryRef d = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                 &kCFTypeDictionaryValueCallBacks);
            CFTypeRef v = randomValue(rng, depth + 1);
            put(d, "x", v);
            CFRelease(v);
            return d;
        }
    }
}

void expectAllInRange(const Unit& unit) {
    for (UInt32 id = 0; id < unit.parameterCount(); ++id) {
        const zur::ParamDef& d = unit.paramDef(id);
        const float v = unit.get(id);
        ASSERT_TRUE(std::isfinite(v)) << id;
        ASSERT_GE(v, d.minValue) << id;
        ASSERT_LE(v, d.maxValue) << id;
    }
}

}  // namespace

// A seeded random driver over restore and the property-list reader: nothing crashes, every parameter
// stays in range, and nothing leaks.
TEST(SavedState, ArbitraryDictionariesAndBytesNeverBreakTheStore) {
    // The fixed seed and mt19937's standardised sequence repeat the same choices on each run, so a
    // failing round can be reproduced.
    std::mt19937 rng(20261216);
    // Counted before the units exist; the inner scope destroys them before the second count, so
    // objects they hold do not look like leaks.
    const long live = zurCFLiveObjectCount();
    {
        Unit unit;
        Unit reference;
        for (int round = 0; round < 3000; ++round) {
            CFMutableDictionaryRef dict = reference.copyClassInfo();
            for (const char* key : {"version", "type", "subtype", "manufacturer", "data", "name"}) {
                // Each key is removed with a chance of 1 in 8, replaced with 1 in 8 and otherwise
                // left alone. The first four keys thus all stay untouched in about 0.75^4 = 32 %
                // of the rounds, leaving dictionaries that differ at most in data or name.
                const unsigned what = rng() % 8;
                if (what == 0) put(dict, key, nullptr);
                if (what == 1) {
                    CFTypeRef v = randomValue(rng);
                    put(dict, key, v);
                    CFRelease(v);
                }
            }
            if (rng() % 4 == 0) {
                CFTypeRef v = randomValue(rng);
                unit.restoreClassInfo(v);
                CFRelease(v);
            }
            unit.restoreClassInfo(dict);
            expectAllInRange(unit);

            CFDataRef serialised =
                CFPropertyListCreateData(nullptr, dict, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
            ASSERT_NE(serialised, nullptr);
            std::vector<UInt8> bytes(CFDataGetBytePtr(serialised),
                                     CFDataGetBytePtr(serialised) + CFDataGetLength(serialised));
            CFRelease(serialised);
            // Bytes are changed before the cut, because the cut can leave zero bytes and the index
            // is taken modulo the size.
            for (int flips = rng() % 4; flips > 0; --flips)
                bytes[rng() % bytes.size()] = static_cast<UInt8>(rng());
            if (rng() % 3 == 0) bytes.resize(rng() % bytes.size());
            CFDataRef mangled = CFDataCreate(nullptr, bytes.data(), static_cast<CFIndex>(bytes.size()));
            // Null is an acceptable answer for mangled bytes; whatever does come back is restored
            // like any other state.
            if (CFPropertyListRef back =
                    CFPropertyListCreateWithData(nullptr, mangled, 0, nullptr, nullptr)) {
                unit.restoreClassInfo(back);
                CFRelease(back);
            }
            CFRelease(mangled);
            CFRelease(dict);
            expectAllInRange(unit);
        }
    }
    EXPECT_EQ(zurCFLiveObjectCount(), live);
}

TEST(StateFile, XmlPropertyListRoundTripsBitForBit) {
    Unit a;
    for (UInt32 id = 0; id < 46; ++id) {
        const zur::ParamDef& d = a.paramDef(id);
        a.set(id, d.minValue + (d.maxValue - d.minValue) * static_cast<float>((id * 53) % 97) / 96.0f);
    }
    CFMutableDictionaryRef dict = a.copyClassInfo();
    CFDataRef xml = CFPropertyListCreateData(nullptr, dict, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
    ASSERT_NE(xml, nullptr);
    // CFData has no terminator, so the length is passed explicitly. This local hides the text()
    // helper.
    const std::string text(reinterpret_cast<const char*>(CFDataGetBytePtr(xml)),
                           static_cast<size_t>(CFDataGetLength(xml)));
    EXPECT_NE(text.find("<key>data</key>"), std::string::npos);
    EXPECT_NE(text.find("<data>"), std::string::npos);
    EXPECT_NE(text.find("<key>manufacturer</key>"), std::string::npos);

    CFPropertyListFormat format = 0;
    CFPropertyListRef back = CFPropertyListCreateWithData(nullptr, xml, 0, &format, nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(format, kCFPropertyListXMLFormat_v1_0);
    Unit b;
    ASSERT_EQ(b.restoreClassInfo(back), noErr);
    for (UInt32 id = 0; id < 46; ++id) EXPECT_EQ(b.get(id), a.get(id)) << id;
    CFRelease(back);
    CFRelease(xml);
    CFRelease(dict);
}

// A corrupt file may hold a string with a zero byte inside; reading it must not take the host down.
TEST(StateFile, StringHoldingAZeroByteIsRead) {
    // An array, not a pointer, so that sizeof counts past the embedded zero; the - 1 below leaves
    // out the terminator.
    const char xml[] =
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>name</key>"
        "<string>Lead\0Vocal</string></dict></plist>";
    CFDataRef file = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(xml), sizeof xml - 1);
    CFPropertyListRef back = CFPropertyListCreateWithData(nullptr, file, 0, nullptr, nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(CFGetTypeID(back), CFDictionaryGetTypeID());
    CFRelease(back);
    CFRelease(file);
}

// A binary file may hold a dictionary key with a zero byte inside (the XML form cannot); the key ends
// there, as it would in XML, and the rest of the file is still read.
TEST(StateFile, BinaryKeyHoldingAZeroByteIsRead) {
    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                            &kCFTypeDictionaryValueCallBacks);
    // The X is a placeholder that is overwritten with zero later. The key is written at its full
    // length of four, so the length and offsets stored in the file stay consistent.
    CFDictionarySetValue(dict, CFSTR("nXme"), CFSTR("Lead Vocal"));
    CFDataRef binary = CFPropertyListCreateData(nullptr, dict, kCFPropertyListBinaryFormat_v1_0, 0, nullptr);
    ASSERT_NE(binary, nullptr);
    std::vector<UInt8> bytes(CFDataGetBytePtr(binary), CFDataGetBytePtr(binary) + CFDataGetLength(binary));
    const std::string key = "nXme";
    auto at = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
    ASSERT_NE(at, bytes.end());
    at[1] = 0;
    CFDataRef file = CFDataCreate(nullptr, bytes.data(), static_cast<CFIndex>(bytes.size()));

    CFPropertyListFormat format{};
    CFPropertyListRef back = CFPropertyListCreateWithData(nullptr, file, 0, &format, nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(format, kCFPropertyListBinaryFormat_v1_0);
    ASSERT_EQ(CFGetTypeID(back), CFDictionaryGetTypeID());
    EXPECT_TRUE(CFDictionaryContainsKey(static_cast<CFDictionaryRef>(back), CFSTR("n")));
    CFRelease(back);
    CFRelease(file);
    CFRelease(binary);
    CFRelease(dict);
}

// A state file nested far beyond anything real (damaged or hostile) is refused as any unreadable file
// is, in either form, instead of exhausting the reader's stack; real depths still read.
TEST(StateFile, NestingFarBeyondAnythingRealIsRefused) {
    // Tells only whether the bytes were readable. The value is released under a null test, since
    // CFRelease must not be given null.
    const auto read = [](const std::string& bytes) {
        CFDataRef file = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()),
                                      static_cast<CFIndex>(bytes.size()));
        CFPropertyListRef value = CFPropertyListCreateWithData(nullptr, file, 0, nullptr, nullptr);
        CFRelease(file);
        const bool readable = value != nullptr;
        if (value) CFRelease(value);
        return readable;
    };
    using testing_support::DeepPropertyList;
    EXPECT_FALSE(read(DeepPropertyList::xml(100000)));
    EXPECT_FALSE(read(DeepPropertyList::binary(100000)));
    // Together with the depth of 200 accepted below, this places the binary reader's limit between
    // 200 and 600 levels.
    EXPECT_FALSE(read(DeepPropertyList::binary(600)));
    EXPECT_TRUE(read(DeepPropertyList::xml(200)));
    EXPECT_TRUE(read(DeepPropertyList::binary(200)));
}
