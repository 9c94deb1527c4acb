#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace zur {

// How deeply property-list input may nest containers, and how many objects it may expand to. Real files
// stay within a few tens of levels; the readers recurse per level, so a bound keeps crafted input from
// exhausting the stack. A binary list may refer to one object from many places, and the library's
// reader copies the object for every reference: eight levels of arrays holding eight references each
// to the next fit in 341 bytes and expand to over sixteen million objects. So the objects a read would
// visit are counted, a shared one each time it is reached, and bounded too.
class PropertyListDepth {
  public:
    static constexpr int kMaxDepth = 512;
    // Far beyond any state or settings file (a preset holds a few hundred), and a few tens of megabytes
    // when read.
    static constexpr std::uint64_t kMaxObjects = 200000;

    // Whether binary property-list bytes ("bplist00") nest at most kMaxDepth containers deep and expand
    // to at most kMaxObjects objects. Checked before the library reads them, because its binary reader
    // recurses per level and copies shared objects itself. Walks the object table without recursion,
    // each object once; input it cannot follow (bad offsets, cycles) is refused too, which the library
    // would refuse anyway.
    static bool binaryWithinLimit(const char* bytes, std::size_t length) {
        return Scan(reinterpret_cast<const std::uint8_t*>(bytes), length).withinLimit();
    }

  private:
    class Scan {
      public:
        Scan(const std::uint8_t* bytes, std::size_t length) : p(bytes), n(length) {}

        bool withinLimit() {
            constexpr std::size_t kHeader = 8, kTrailer = 32;
            if (n < kHeader + kTrailer || std::memcmp(p, "bplist00", kHeader) != 0) return false;
            const std::uint8_t* t = p + n - kTrailer;
            offsetSize = t[6];
            refSize = t[7];
            const std::uint64_t objects = be(t + 8, 8), top = be(t + 16, 8), table = be(t + 24, 8);
            if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8) return false;
            if (objects == 0 || top >= objects || table >= n || (n - table) / offsetSize < objects)
                return false;
            tableAt = static_cast<std::size_t>(table);
            count = static_cast<std::size_t>(objects);
            return heightOf(static_cast<std::size_t>(top));
        }

      private:
        static std::uint64_t be(const std::uint8_t* q, std::size_t size) {
            std::uint64_t v = 0;
            for (std::size_t i = 0; i < size; ++i) v = v << 8 | q[i];
            return v;
        }

        // Where an object's children (references) start and how many there are; false for a leaf.
        bool children(std::size_t object, std::size_t& at, std::size_t& refs, bool& ok) const {
            ok = false;
            const std::uint64_t offset = be(p + tableAt + object * offsetSize, offsetSize);
            if (offset >= n) return false;
            std::size_t pos = static_cast<std::size_t>(offset);
            const std::uint8_t marker = p[pos++];
            const int type = marker >> 4;
            if (type != 0xA && type != 0xC && type != 0xD) {
                ok = true;
                return false;
            }
            std::uint64_t size = marker & 0x0F;
            if (size == 0x0F) {  // the count follows as an integer object
                if (pos >= n || (p[pos] >> 4) != 0x1) return false;
                const std::size_t bytes = std::size_t{1} << (p[pos] & 0x0F);
                if (bytes > 8 || pos + 1 + bytes > n) return false;
                size = be(p + pos + 1, bytes);
                pos += 1 + bytes;
            }
            const std::uint64_t entries = type == 0xD ? size * 2 : size;
            if (size > n || entries > (n - pos) / refSize) return false;
            at = pos;
            refs = static_cast<std::size_t>(entries);
            ok = true;
            return true;
        }

        // Post-order walk with an explicit stack; height 0 for leaves, 1 + the deepest child otherwise.
        bool heightOf(std::size_t root) {
            enum : std::uint8_t { kNew, kOpen, kDone };
            std::vector<std::uint8_t> state(count, kNew);
            std::vector<int> height(count, 0);
            // Objects visited in each object's subtree, shared ones counted every time; saturates just
            // past the bound, so crafted counts cannot wrap round.
            std::vector<std::uint64_t> visits(count, 1);
            const auto addVisits = [&](std::size_t parent, std::size_t child) {
                visits[parent] = std::min(visits[parent] + visits[child], kMaxObjects + 1);
                return visits[parent] <= kMaxObjects;
            };
            struct Frame {
                std::size_t object, at, refs, next;
            };
            std::vector<Frame> stack;
            const auto open = [&](std::size_t object) {
                std::size_t at = 0, refs = 0;
                bool ok = false;
                const bool container = children(object, at, refs, ok);
                if (!ok) return false;
                state[object] = container ? kOpen : kDone;
                if (container) stack.push_back({object, at, refs, 0});
                return static_cast<int>(stack.size()) <= kMaxDepth;
            };
            if (!open(root)) return false;
            while (!stack.empty()) {
                Frame& f = stack.back();
                if (f.next == f.refs) {
                    state[f.object] = kDone;
                    const int h = height[f.object] + 1;
                    const std::size_t done = f.object;
                    stack.pop_back();
                    height[done] = h;
                    if (!stack.empty()) {
                        height[stack.back().object] = std::max(height[stack.back().object], h);
                        if (!addVisits(stack.back().object, done)) return false;
                    }
                    continue;
                }
                const std::uint64_t child = be(p + f.at + f.next * refSize, refSize);
                ++f.next;
                if (child >= count) return false;
                const auto c = static_cast<std::size_t>(child);
                if (state[c] == kOpen) return false;  // a cycle
                if (state[c] == kDone) {
                    height[f.object] = std::max(height[f.object], height[c]);
                    if (height[f.object] + 1 > kMaxDepth || !addVisits(f.object, c)) return false;
                    continue;
                }
                const std::size_t parent = f.object;
                if (!open(c)) return false;
                // A leaf is done at once; a container adds its visits when it closes.
                if (state[c] == kDone && !addVisits(parent, c)) return false;
            }
            return height[root] <= kMaxDepth;
        }

        const std::uint8_t* p;
        std::size_t n;
        std::size_t offsetSize = 0, refSize = 0, tableAt = 0, count = 0;
    };
};

}  // namespace zur
