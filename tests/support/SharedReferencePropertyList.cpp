/*
 * Writes a binary property list byte by byte: the header, the objects, a table of their offsets
 * and the trailer. An object is known by its position in the offset table, so each offset must be
 * recorded just before its object is written, in numbering order.
 */
#include "support/SharedReferencePropertyList.h"

#include <cstdint>
#include <vector>

namespace testing_support {

namespace {

void putBigEndian(std::string& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// A container's marker with its count, the count as a following integer object from 15 on.
void putMarker(std::string& out, unsigned type, unsigned count) {
    // The low four bits hold the count: an array of 4 is A4, while one of 200 is AF 11 00 C8.
    if (count < 15) {
        out.push_back(static_cast<char>(type << 4 | count));
        return;
    }
    out.push_back(static_cast<char>(type << 4 | 0x0F));
    out.push_back(static_cast<char>(0x11));  // a two-byte integer
    putBigEndian(out, count, 2);
}

}  // namespace

std::string SharedReferencePropertyList::binary(int levels, int fanout, const std::string& key) {
    // Objects: 0 the root dictionary, 1 the key, 2 .. levels + 1 the arrays, then the integer.
    const unsigned objects = static_cast<unsigned>(levels) + 3;
    // With 252 levels there are 255 objects and one-byte references; 253 levels make 256 and take
    // two.
    const int refSize = objects < 256 ? 1 : 2;
    std::string out = "bplist00";
    std::vector<uint64_t> offsets;

    offsets.push_back(out.size());
    putMarker(out, 0xD, 1);
    putBigEndian(out, 1, refSize);
    putBigEndian(out, 2, refSize);

    offsets.push_back(out.size());
    // The length shares the marker byte, so the key must be ASCII and under 15 bytes.
    out.push_back(static_cast<char>(0x50 | key.size()));
    out += key;

    for (int level = 0; level < levels; ++level) {
        offsets.push_back(out.size());
        putMarker(out, 0xA, static_cast<unsigned>(fanout));
        // The array at this level is object level + 2, so level + 3 is the next array, or the
        // integer after the last.
        for (int i = 0; i < fanout; ++i) putBigEndian(out, static_cast<uint64_t>(level) + 3, refSize);
    }
    offsets.push_back(out.size());
    out.push_back(static_cast<char>(0x10));
    out.push_back(static_cast<char>(7));

    const uint64_t table = out.size();
    // Two-byte offsets need every object to start below 65536.
    for (uint64_t offset : offsets) putBigEndian(out, offset, 2);
    out.append(6, '\0');
    out.push_back(static_cast<char>(2));  // offset size
    out.push_back(static_cast<char>(refSize));
    putBigEndian(out, objects, 8);
    putBigEndian(out, 0, 8);  // the root
    putBigEndian(out, table, 8);
    return out;
}

}  // namespace testing_support
