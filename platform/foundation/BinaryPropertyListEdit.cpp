/*
 * Rewrites a binary property list whose root is a dictionary, replacing, adding or removing
 * top-level entries and carrying the rest over at byte level. Stored reads the original in place
 * and checks offsets and lengths against the buffer; Written collects numbered nodes, copied from
 * Stored or encoded from new values, and serialises them with a fresh offset table and trailer.
 * Stored::open() has to succeed before objects can be looked up. A malformed object met on the way
 * makes the whole edit return nothing, so no partial list comes out.
 */
#include "platform/foundation/BinaryPropertyListEdit.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <variant>
#include <vector>

namespace zur::foundation {

namespace {

constexpr std::size_t kHeader = 8, kTrailer = 32;
constexpr std::uint8_t kArray = 0xA, kSet = 0xC, kDictionary = 0xD;
constexpr std::uint8_t kAscii = 0x5, kUtf16 = 0x6;

// Callers pass at most 8 bytes, which is what the result can hold.
std::uint64_t bigEndian(const std::uint8_t* p, std::size_t size) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < size; ++i) v = v << 8 | p[i];
    return v;
}

void putBigEndian(std::string& out, std::uint64_t value, std::size_t size) {
    for (std::size_t i = size; i-- > 0;) out.push_back(static_cast<char>(value >> (8 * i)));
}

// The smallest of 1, 2, 4 or 8 bytes that holds `largest`: 255 takes 1, 256 takes 2 and 65536
// takes 4, since 3 is not among the sizes tried. Stopping at 8 also keeps the shift below 64 bits.
std::size_t bytesFor(std::uint64_t largest) {
    std::size_t size = 1;
    while (size < 8 && largest >> (8 * size) != 0) size *= 2;
    return size;
}

// One object of the written list: a container re-encoded around its children, or a leaf's bytes.
struct Node {
    std::uint8_t container = 0;         // kArray, kSet, kDictionary, or 0 for a leaf
    std::vector<std::size_t> children;  // a dictionary's keys, then its values
    // Used by leaves only: the complete encoding, marker included, so it can be written out as it
    // is.
    std::string bytes;
};

// The stored list, read where it lies.
class Stored {
  public:
    // Keeps a pointer into `bytes` and copies nothing, so the string must outlive this object
    // unchanged.
    explicit Stored(const std::string& bytes)
        : p_(reinterpret_cast<const std::uint8_t*>(bytes.data())), n_(bytes.size()) {}

    // Reads the trailer, the last 32 bytes, and accepts the list only if its numbers fit the
    // buffer. Until it has run count_ is 0, and object() finds nothing.
    bool open() {
        if (n_ < kHeader + kTrailer || std::memcmp(p_, "bplist00", kHeader) != 0) return false;
        const std::uint8_t* t = p_ + n_ - kTrailer;
        offsetSize_ = t[6];
        refSize_ = t[7];
        count_ = bigEndian(t + 8, 8);
        root_ = bigEndian(t + 16, 8);
        table_ = bigEndian(t + 24, 8);
        // Dividing the space after table_ by the entry size, rather than multiplying count_ by it,
        // cannot overflow on a huge count. It also guarantees that each offset entry object()
        // reads lies inside the string.
        return offsetSize_ >= 1 && offsetSize_ <= 8 && refSize_ >= 1 && refSize_ <= 8 && root_ < count_ &&
               table_ < n_ && (n_ - table_) / offsetSize_ >= count_;
    }
    std::uint64_t root() const { return root_; }
    std::uint64_t count() const { return count_; }

    // Where object `index` lies: its type, its count (for sized types), and where its payload starts.
    struct Object {
        std::uint8_t marker;
        // `at` is the marker's offset and `payload` the first byte after the marker and any
        // separate count, both from the start of the list.
        std::size_t at, payload;
        std::uint64_t size;
    };
    std::optional<Object> object(std::uint64_t index) const {
        if (index >= count_) return std::nullopt;
        const std::uint64_t at = bigEndian(p_ + table_ + index * offsetSize_, offsetSize_);
        // Objects live between the header and the offset table; an offset outside that range is
        // refused before its marker is read.
        if (at < kHeader || at >= table_) return std::nullopt;
        Object o{p_[at], static_cast<std::size_t>(at), static_cast<std::size_t>(at) + 1, p_[at] & 0x0Fu};
        const std::uint8_t type = o.marker >> 4;
        const bool sized = type == 0x4 || type == kAscii || type == kUtf16 || type == 0x7 || type == kArray ||
                           type == kSet || type == kDictionary;
        // A low nibble of 15 means the real count follows as an integer object. For 5F 10 14 the
        // marker says ASCII, 10 announces a one-byte integer and 14 is the count, so size is 20
        // and payload is at + 3.
        if (sized && o.size == 0x0F) {
            if (o.payload >= table_ || (p_[o.payload] >> 4) != 0x1) return std::nullopt;
            const std::size_t bytes = std::size_t{1} << (p_[o.payload] & 0x0F);
            // Besides limiting the count to 64 bits, this keeps payload at or below table_, which
            // the subtractions in leafLength() and references() rely on.
            if (bytes > 8 || o.payload + 1 + bytes > table_) return std::nullopt;
            o.size = bigEndian(p_ + o.payload + 1, bytes);
            o.payload += 1 + bytes;
        }
        return o;
    }

    // The bytes a leaf takes, from its marker on; nothing when they run past the objects.
    std::optional<std::size_t> leafLength(const Object& o) const {
        const std::uint8_t type = o.marker >> 4;
        std::uint64_t payload = 0;
        switch (type) {
            case 0x0:
                payload = 0;
                break;
            case 0x1:
            case 0x2:
                // For numbers the low nibble is the power of two of the byte length: 0x11 has 2
                // bytes of payload, 0x23 has 8.
                payload = std::uint64_t{1} << (o.marker & 0x0F);
                break;
            case 0x3:
                payload = 8;
                break;
            case 0x4:
            case kAscii:
            case 0x7:
                payload = o.size;
                break;
            case kUtf16:
                // The count is in UTF-16 code units, two bytes each.
                payload = o.size * 2;
                break;
            case 0x8:
                payload = (o.marker & 0x0F) + 1u;
                break;
            default:
                // Containers end up here too, as their payload is references and has to be
                // renumbered, not copied.
                return std::nullopt;
        }
        if (payload > table_ - o.payload) return std::nullopt;
        // The marker and any separate count are included: "abc" at offset 20 has its payload at 21
        // and a length of 4.
        return o.payload + payload - o.at;
    }

    std::optional<std::vector<std::uint64_t>> references(const Object& o) const {
        // A dictionary's count is in pairs, stored as all the key references followed by all the
        // value references.
        const std::uint64_t refs = (o.marker >> 4) == kDictionary ? o.size * 2 : o.size;
        // Checked before the loop, so a false count can neither read past the objects nor grow the
        // vector without limit.
        if (refs > (table_ - o.payload) / refSize_) return std::nullopt;
        std::vector<std::uint64_t> out;
        for (std::uint64_t i = 0; i < refs; ++i)
            out.push_back(bigEndian(p_ + o.payload + i * refSize_, refSize_));
        return out;
    }

    // A key's text, for ASCII and UTF-16 strings alike (as UTF-8).
    std::optional<std::string> text(std::uint64_t index) const;

    const std::uint8_t* bytes() const { return p_; }

  private:
    const std::uint8_t* p_;
    std::size_t n_;
    std::size_t offsetSize_ = 0, refSize_ = 0;
    std::uint64_t count_ = 0, root_ = 0, table_ = 0;
};

void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | c >> 6));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | c >> 12));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | c >> 18));
        out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::optional<std::string> Stored::text(std::uint64_t index) const {
    const auto o = object(index);
    // leafLength() is called for its bounds check: once it succeeds, the whole payload can be read
    // below.
    if (!o || !leafLength(*o)) return std::nullopt;
    const std::uint8_t type = o->marker >> 4;
    if (type == kAscii) return std::string(reinterpret_cast<const char*>(p_ + o->payload), o->size);
    // Any other type has no text, which apply() takes as a key that cannot be named in the
    // changes.
    if (type != kUtf16) return std::nullopt;
    std::string out;
    for (std::uint64_t i = 0; i < o->size; ++i) {
        std::uint32_t c = static_cast<std::uint32_t>(bigEndian(p_ + o->payload + 2 * i, 2));
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < o->size) {
            const auto low = static_cast<std::uint32_t>(bigEndian(p_ + o->payload + 2 * (i + 1), 2));
            if (low >= 0xDC00 && low < 0xE000) {
                // A surrogate pair joins into one code point: D83D DE00 gives 0x10000 + (0x3D <<
                // 10) + 0x200 = 0x1F600. The extra ++i skips the low half.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        appendUtf8(out, c);
    }
    return out;
}

// UTF-8 to UTF-16 code units; bytes that are not UTF-8 become U+FFFD.
std::vector<std::uint16_t> utf16(const std::string& s) {
    std::vector<std::uint16_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const int extra = b < 0x80           ? 0
                          : (b >> 5) == 0x6  ? 1
                          : (b >> 4) == 0xE  ? 2
                          : (b >> 3) == 0x1E ? 3
                                             : -1;
        std::uint32_t c = extra == 0 ? b : extra == 1 ? b & 0x1F : extra == 2 ? b & 0x0F : b & 0x07;
        // The sequence must end within the string before its continuation bytes are read.
        bool valid = extra >= 0 && i + static_cast<std::size_t>(extra) < s.size();
        for (int k = 1; valid && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            valid = (next & 0xC0) == 0x80;
            c = c << 6 | (next & 0x3F);
        }
        // A bad sequence advances by one byte only, so decoding resumes at the very next byte and
        // a valid character there is not lost.
        i += valid ? static_cast<std::size_t>(extra) + 1 : 1;
        if (!valid) c = 0xFFFD;
        if (c >= 0x10000) {
            out.push_back(static_cast<std::uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<std::uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<std::uint16_t>(c));
        }
    }
    return out;
}

// Writes the form that Stored::object() reads: up to 14 the count sits in the marker, beyond that
// an integer follows it. An ASCII string of 300 characters starts 5F 11 01 2C.
void putCountedMarker(std::string& out, std::uint8_t type, std::uint64_t count) {
    if (count < 15) {
        out.push_back(static_cast<char>(type << 4 | count));
        return;
    }
    out.push_back(static_cast<char>(type << 4 | 0x0F));
    const std::size_t size = bytesFor(count);
    // The low nibble is the base-two logarithm of the integer's size, hence 0 to 3 for 1, 2, 4 and
    // 8 bytes.
    out.push_back(static_cast<char>(0x10 | (size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3)));
    putBigEndian(out, count, size);
}

// The written list: stored objects copied (each once, however often referred to), new values encoded.
class Written {
  public:
    explicit Written(const Stored& stored) : stored_(stored) {}

    // The returned index is also the object's number in the written file, so nodes must never be
    // reordered or removed once added.
    std::size_t add(Node node) {
        nodes_.push_back(std::move(node));
        return nodes_.size() - 1;
    }

    // The node for stored object `index` and everything under it, without recursion.
    std::optional<std::size_t> copy(std::uint64_t index) {
        std::vector<std::pair<std::uint64_t, std::size_t>> pending;  // stored object, node waiting for it
        // Returns the existing node or makes a new one. A container comes back with no children
        // yet; its references are queued in `pending` for the loop below.
        const auto nodeFor = [&](std::uint64_t object) -> std::optional<std::size_t> {
            if (const auto it = copied_.find(object); it != copied_.end()) return it->second;
            const auto o = stored_.object(object);
            if (!o) return std::nullopt;
            const std::uint8_t type = o->marker >> 4;
            Node node;
            if (type == kArray || type == kSet || type == kDictionary) {
                node.container = type;
                const auto refs = stored_.references(*o);
                if (!refs) return std::nullopt;
                const std::size_t self = add(std::move(node));
                // Registered before any child is visited, so an object that refers back to itself
                // or to an ancestor finds this node and the walk ends.
                copied_[object] = self;
                for (std::uint64_t r : *refs) pending.push_back({r, self});
                return self;
            }
            const auto length = stored_.leafLength(*o);
            if (!length) return std::nullopt;
            node.bytes.assign(reinterpret_cast<const char*>(stored_.bytes() + o->at), *length);
            const std::size_t self = add(std::move(node));
            copied_[object] = self;
            return self;
        };
        const auto top = nodeFor(index);
        if (!top) return std::nullopt;
        // Children are filled in the order their references were stored.
        for (std::size_t i = 0; i < pending.size(); ++i) {
            // Taken by value, as a reference into `pending` could dangle once nodeFor() appends.
            const auto [object, parent] = pending[i];
            const auto child = nodeFor(object);
            if (!child) return std::nullopt;
            nodes_[parent].children.push_back(*child);
        }
        return top;
    }

    // Adds the nodes for a new value, recursing into arrays and dictionaries, and returns the
    // index of its top node. Unlike copy() it shares nothing: equal strings get a node each.
    std::size_t encode(const PropertyValue& value) {
        struct Visitor {
            Written& w;
            std::size_t operator()(const std::string& s) const { return w.add(Node{0, {}, stringBytes(s)}); }
            std::size_t operator()(double d) const {
                std::uint64_t bits = 0;
                // The double's bits go through an integer so that putBigEndian() fixes the byte
                // order whatever the machine's own is.
                std::memcpy(&bits, &d, sizeof bits);
                std::string bytes(1, static_cast<char>(0x23));
                putBigEndian(bytes, bits, 8);
                return w.add(Node{0, {}, bytes});
            }
            std::size_t operator()(bool b) const {
                return w.add(Node{0, {}, std::string(1, b ? '\x09' : '\x08')});
            }
            std::size_t operator()(const PropertyArray& a) const {
                const std::size_t self = w.add(Node{kArray, {}, {}});
                for (const PropertyValue& item : a) {
                    const std::size_t child = w.encode(item);
                    // nodes_ is indexed afresh for each item, since encoding the item may have
                    // reallocated the vector.
                    w.nodes_[self].children.push_back(child);
                }
                return self;
            }
            std::size_t operator()(const PropertyDictionary& d) const {
                std::vector<std::size_t> keys, values;
                for (const auto& [key, item] : d) {
                    keys.push_back(w.add(Node{0, {}, stringBytes(key)}));
                    values.push_back(w.encode(item));
                }
                // Keys first, then values in the same order, so key i belongs with child i + size
                // / 2, as the format expects.
                keys.insert(keys.end(), values.begin(), values.end());
                return w.add(Node{kDictionary, std::move(keys), {}});
            }
        };
        return std::visit(Visitor{*this}, value.value);
    }

    static std::string stringBytes(const std::string& s) {
        std::string out;
        // ASCII takes one byte per character; a single byte of 0x80 or more switches the whole
        // string to UTF-16. An empty string counts as ASCII.
        const bool ascii =
            std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (ascii) {
            putCountedMarker(out, kAscii, s.size());
            out += s;
            return out;
        }
        const std::vector<std::uint16_t> units = utf16(s);
        putCountedMarker(out, kUtf16, units.size());
        for (std::uint16_t u : units) putBigEndian(out, u, 2);
        return out;
    }

    // Lays out header, objects, offset table and trailer in that order. With a lone empty
    // dictionary that is 8 + 1 + 1 + 32 = 42 bytes: the object D0 at offset 8, its one-byte table
    // entry at 9, then the trailer.
    std::string bytes(std::size_t root) const {
        // Fixed before any object is written, because each reference takes this width and so
        // shifts the offsets of what follows.
        const std::size_t refSize = bytesFor(nodes_.size());
        std::string out = "bplist00";
        std::vector<std::uint64_t> offsets;
        for (const Node& node : nodes_) {
            offsets.push_back(out.size());
            if (!node.container) {
                out += node.bytes;
                continue;
            }
            const std::size_t count =
                node.container == kDictionary ? node.children.size() / 2 : node.children.size();
            putCountedMarker(out, node.container, count);
            for (std::size_t child : node.children) putBigEndian(out, child, refSize);
        }
        const std::uint64_t table = out.size();
        // Each object starts before the table, so a width that holds the table's own offset holds
        // them all.
        const std::size_t offsetSize = bytesFor(table);
        for (std::uint64_t offset : offsets) putBigEndian(out, offset, offsetSize);
        // These six bytes, the two sizes and three 8-byte numbers make up the 32 of kTrailer, in
        // the positions open() reads.
        out.append(6, '\0');
        out.push_back(static_cast<char>(offsetSize));
        out.push_back(static_cast<char>(refSize));
        putBigEndian(out, nodes_.size(), 8);
        putBigEndian(out, root, 8);
        putBigEndian(out, table, 8);
        return out;
    }

  private:
    const Stored& stored_;
    std::vector<Node> nodes_;
    // Stored object number to node index. It lasts across copy() calls, so an object shared by two
    // root entries is still written once.
    std::map<std::uint64_t, std::size_t> copied_;
};

}  // namespace

// A change with a value sets that key, one without a value removes it. Returns the complete new
// list, or nothing when the original cannot be read or its root is not a dictionary.
std::optional<std::string> BinaryPropertyListEdit::apply(const std::string& original,
                                                         const Changes& changes) {
    Stored stored(original);
    Written written(stored);
    std::vector<std::size_t> keys, values;
    // An empty original counts as an empty dictionary, so the result holds just the changes.
    if (!original.empty()) {
        if (!stored.open()) return std::nullopt;
        const auto root = stored.object(stored.root());
        if (!root || (root->marker >> 4) != kDictionary) return std::nullopt;
        const auto refs = stored.references(*root);
        if (!refs) return std::nullopt;
        const std::size_t entries = refs->size() / 2;
        for (std::size_t i = 0; i < entries; ++i) {
            const std::optional<std::string> name = stored.text((*refs)[i]);
            // Dropped whether the key is to be replaced or removed; replacements are added after
            // the loop. The old value is never copied, so objects that only it used disappear from
            // the result.
            if (name && changes.contains(*name)) continue;
            const auto key = written.copy((*refs)[i]);
            const auto value = written.copy((*refs)[entries + i]);
            if (!key || !value) return std::nullopt;
            keys.push_back(*key);
            values.push_back(*value);
        }
    }
    for (const auto& [name, value] : changes) {
        // Removing a key that was not there has no effect.
        if (!value) continue;
        keys.push_back(written.add(Node{0, {}, Written::stringBytes(name)}));
        values.push_back(written.encode(*value));
    }
    keys.insert(keys.end(), values.begin(), values.end());
    // The root goes in last, once the indices of its children are known; its position does not
    // matter, as the trailer names it.
    const std::size_t root = written.add(Node{kDictionary, std::move(keys), {}});
    return written.bytes(root);
}

}  // namespace zur::foundation
