// Property lists whose objects share references: a few hundred bytes that a reader copying every
// reference would expand to millions of objects. Every reader (state files through the property-list
// reader, the user defaults, the component's bundle description) refuses them as unreadable, while
// sharing on a real scale still reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/cf/CFPropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "support/SharedReferencePropertyList.h"
#include "support/TemporaryFolder.h"

namespace fs = std::filesystem;
using testing_support::SharedReferencePropertyList;

namespace {

bool readable(const std::string& bytes) {
    CFDataRef file = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()),
                                  static_cast<CFIndex>(bytes.size()));
    CFPropertyListRef value = CFPropertyListCreateWithData(nullptr, file, 0, nullptr, nullptr);
    CFRelease(file);
    if (value) CFRelease(value);
    return value != nullptr;
}

}  // namespace

TEST(PropertyListBounds, SharedReferencesExpandingPastTheBoundAreRefused) {
    const std::string small = SharedReferencePropertyList::binary(8, 8);    // 8^8: 16.8 million objects
    const std::string large = SharedReferencePropertyList::binary(20, 64);  // 64^20
    EXPECT_LT(small.size(), 341u);
    EXPECT_LT(large.size(), 1500u);
    EXPECT_FALSE(readable(small));
    EXPECT_FALSE(readable(large));
    // Just under the bound (4^8 = 65,536 leaves and their arrays), and a little sharing, still read.
    EXPECT_TRUE(readable(SharedReferencePropertyList::binary(8, 4)));
    EXPECT_TRUE(readable(SharedReferencePropertyList::binary(3, 8)));
}

TEST(PropertyListBounds, UserDefaultsTreatAnExpandingFileAsUnreadable) {
    const testing_support::TemporaryFolder dir("vostral-defaults");
    const fs::path file = dir / "defaults.plist";
    std::ofstream(file, std::ios::binary) << SharedReferencePropertyList::binary(20, 64, "scale");
    zur::foundation::UserDefaults defaults(file);
    EXPECT_TRUE(defaults.dictionaryRepresentation().empty());
    // A write moves the unreadable file aside and starts afresh.
    ASSERT_TRUE(defaults.set("scale", 1.5));
    EXPECT_EQ(defaults.doubleForKey("scale"), 1.5);
}
