#include "support/DeepPropertyList.h"

#include <cstdint>

namespace testing_support {

namespace {

void putBigEndian(std::string& out, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

std::string DeepPropertyList::xml(int levels) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict><key>deep</key>";
    for (int i = 0; i < levels; ++i) out += "<array>";
    for (int i = 0; i < levels; ++i) out += "</array>";
    return out + "</dict>\n</plist>\n";
}

// Objects: 0 the root dictionary {"deep": object 2}, 1 the key, 2 .. levels+1 arrays each holding the
// next, the last one empty. References and offsets are four bytes wide.
std::string DeepPropertyList::binary(int levels) {
    constexpr int kRef = 4;
    const std::uint64_t objects = static_cast<std::uint64_t>(levels) + 2;
    std::string out = "bplist00";
    std::string offsets;
    const auto mark = [&] { putBigEndian(offsets, out.size(), kRef); };
    mark();
    out.push_back(static_cast<char>(0xD1));  // dictionary of one pair
    putBigEndian(out, 1, kRef);
    putBigEndian(out, 2, kRef);
    mark();
    out +=
        "\x54"
        "deep";  // ASCII string of four characters
    for (int i = 0; i < levels; ++i) {
        mark();
        const bool last = i == levels - 1;
        out.push_back(static_cast<char>(last ? 0xA0 : 0xA1));
        if (!last) putBigEndian(out, static_cast<std::uint64_t>(i) + 3, kRef);
    }
    const std::uint64_t table = out.size();
    out += offsets;
    out.append(6, '\0');
    out.push_back(static_cast<char>(kRef));  // offset size
    out.push_back(static_cast<char>(kRef));  // reference size
    putBigEndian(out, objects, 8);
    putBigEndian(out, 0, 8);  // top object
    putBigEndian(out, table, 8);
    return out;
}

}  // namespace testing_support
