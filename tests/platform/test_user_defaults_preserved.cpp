// A write to the user defaults changes the keys it names and nothing else: other programs' integers of
// any width, reals at their stored width and the file's form (binary or XML) stay as they were.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/foundation/UserDefaults.h"
#include "support/CommandRun.h"
#include "support/TemporaryFolder.h"

namespace fs = std::filesystem;
using testing_support::slurp;
using testing_support::TemporaryFolder;
using zur::foundation::UserDefaults;

namespace {

// Writes the lowest bytes of value, most significant first: 0x0102 in two bytes gives 01 02.
// Higher bits are dropped without notice, so 300 in one byte becomes 44, and bytes must not exceed
// 8.
void putBigEndian(std::string& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// The stored forms another program wrote, as a binary list lays them out.
const std::string kInteger2To100 = std::string("\x14", 1) + std::string(3, '\0') + std::string(1, '\x10') +
                                   std::string(12, '\0');  // 2^100 in sixteen bytes
// Like its neighbours it needs an explicit length, because it contains zero bytes at which a plain
// C string would end. The first byte is the type marker, so a search for the whole string also
// checks the stored width.
const std::string kReal32Half = std::string("\x22\x3f\x00\x00\x00", 5);
const std::string kReal64Tenth = std::string("\x23\x3f\xb9\x99\x99\x99\x99\x99\x9a", 9);
const std::string kDate = std::string("\x33\x41\xc0\x00\x00\x00\x00\x00\x00", 9);

// A dictionary of the keys "big", "half", "tenth", "when" and "scale" (2.0) in binary form, written by hand
// so its integer and real widths are exactly these.
std::string binaryDefaults() {
    // Keys and values pair up by index. Counting the dictionary as object 0, keys are objects 1 to
    // 5 and values 6 to 10, and they must be written in that order.
    std::vector<std::string> keys = {"big", "half", "tenth", "when", "scale"};
    std::vector<std::string> values = {kInteger2To100, kReal32Half, kReal64Tenth, kDate,
                                       std::string("\x23\x40\x00\x00\x00\x00\x00\x00\x00", 9)};
    std::string out = "bplist00";
    std::vector<uint64_t> offsets;
    offsets.push_back(out.size());
    // The low four bits hold the number of pairs, here 0xD5. This short form works for up to 14
    // pairs, since 15 announces a separate count.
    out.push_back(static_cast<char>(0xD0 | keys.size()));
    // One-byte references, all the keys first and then all the values: 1 to 10.
    for (size_t i = 0; i < 2 * keys.size(); ++i) out.push_back(static_cast<char>(i + 1));
    for (const std::string& key : keys) {
        offsets.push_back(out.size());
        // A marker for ASCII text with its length in the low four bits, so keys may have at most
        // 14 characters.
        out.push_back(static_cast<char>(0x50 | key.size()));
        out += key;
    }
    for (const std::string& value : values) {
        offsets.push_back(out.size());
        out += value;
    }
    const uint64_t table = out.size();
    // One byte per offset is enough only while objects start below 256; here the last starts at 85
    // and the table at 94.
    for (uint64_t offset : offsets) putBigEndian(out, offset, 1);
    // The trailer is exactly 32 bytes: six zeros, the offset size, the reference size, then the
    // object count (11), the root object (0) and the table position (94) in eight bytes each.
    out.append(6, '\0');
    out.push_back('\x01');
    out.push_back('\x01');
    putBigEndian(out, offsets.size(), 8);
    putBigEndian(out, 0, 8);
    putBigEndian(out, table, 8);
    return out;
}

class UserDefaultsPreserved : public testing::Test {
  protected:
    // Declared before dir, which is initialised from it.
    TemporaryFolder folder{"vostral-defaults"};
    const fs::path dir = folder.path();
};

}  // namespace

TEST_F(UserDefaultsPreserved, BinaryFileKeepsEveryOtherObjectAsStored) {
    const fs::path file = dir / "defaults.plist";
    std::ofstream(file, std::ios::binary) << binaryDefaults();
    UserDefaults defaults(file);
    EXPECT_EQ(defaults.doubleForKey("scale"), 2.0);
    EXPECT_EQ(defaults.doubleForKey("half"), 0.5);
    ASSERT_TRUE(defaults.set("scale", 1.25));
    // The umlaut rules out the ASCII string form, so the new key also exercises the wider text
    // form in the written file.
    ASSERT_TRUE(defaults.set("name", std::string("Überblick")));

    const std::string written = slurp(file);
    EXPECT_EQ(written.substr(0, 8), "bplist00") << "binary stays binary";
    // Looks for each object's marker and bytes anywhere in the file, because a rewrite may move
    // objects but must not change their width or bits.
    for (const auto& [what, bytes] : {std::pair{"the 16-byte integer", kInteger2To100},
                                      {"the 32-bit real", kReal32Half},
                                      {"the 64-bit real", kReal64Tenth},
                                      {"the date", kDate}})
        EXPECT_NE(written.find(bytes), std::string::npos) << what << " was rewritten";
    EXPECT_EQ(defaults.doubleForKey("scale"), 1.25);
    EXPECT_EQ(defaults.doubleForKey("tenth"), 0.1);
    const auto name = defaults.object("name");
    ASSERT_TRUE(name && name->string());
    EXPECT_EQ(*name->string(), "Überblick");

    ASSERT_TRUE(defaults.remove("scale"));
    EXPECT_FALSE(defaults.object("scale"));
    // A removal rewrites the file too, so the integer has to survive that as well.
    EXPECT_NE(slurp(file).find(kInteger2To100), std::string::npos);
}

TEST_F(UserDefaultsPreserved, XmlFileStaysXml) {
    const fs::path file = dir / "defaults.plist";
    std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                           "<plist version=\"1.0\">\n<dict>\n\t<key>count</key>\n\t<integer>7</integer>\n"
                           "\t<key>tenth</key>\n\t<real>0.1</real>\n</dict>\n</plist>\n";
    UserDefaults defaults(file);
    // Adds a key the file lacked, which forces a rewrite of a file that came from another writer.
    ASSERT_TRUE(defaults.set("scale", 1.5));
    const std::string written = slurp(file);
    EXPECT_EQ(written.substr(0, 5), "<?xml") << written;
    // The exact text is compared, so the untouched number must keep both its value and its integer
    // type.
    EXPECT_NE(written.find("<integer>7</integer>"), std::string::npos) << written;
    EXPECT_EQ(defaults.doubleForKey("tenth"), 0.1);
    EXPECT_EQ(defaults.doubleForKey("scale"), 1.5);
}
