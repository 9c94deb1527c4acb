/*
 * Stores key and value pointers whose comparison and ownership rules come from callback tables
 * given at creation. Pointers pass through the retain callbacks on the way in and the release
 * callbacks on the way out, so with null callbacks the dictionary owns nothing it stores. Writers
 * look a key up first and then choose between replace and add; add does not check for duplicates
 * itself, so skipping the lookup would break the uniqueness of keys.
 */
#include <memory>
#include <utility>
#include <vector>

#include "platform/cf/CFRuntime.h"

namespace zur::cf {
namespace {

// Pairs are kept in insertion order and found by a linear walk: the dictionaries exchanged here hold a
// handful of entries, and a stable order makes saved files reproducible.
class Dictionary final : public Object {
  public:
    // The tables are copied, so the caller's structs need not outlive this call. A null table
    // becomes one with every callback null, which means comparison by pointer and no retain or
    // release.
    Dictionary(const CFDictionaryKeyCallBacks* k, const CFDictionaryValueCallBacks* v, bool isMutable)
        : Object(kDictionaryTypeID, false),
          keyCallBacks(k ? *k : CFDictionaryKeyCallBacks{}),
          valueCallBacks(v ? *v : CFDictionaryValueCallBacks{}),
          mutable_(isMutable) {}

    ~Dictionary() override { clear(); }

    // Order plays no part: {a:1, b:2} equals {b:2, a:1}. Keys are looked up with the other
    // dictionary's key comparison, and values are compared by pointer first, then with this one's
    // callback. As keys are unique, equal counts make a lookup in one direction enough when both
    // compare keys alike.
    bool equals(const Object& other) const override {
        const auto& o = static_cast<const Dictionary&>(other);
        if (pairs.size() != o.pairs.size()) return false;
        for (const auto& [key, value] : pairs) {
            const auto* match = o.find(key);
            if (match == nullptr || !(value == match->second ||
                                      (valueCallBacks.equal && valueCallBacks.equal(value, match->second))))
                return false;
        }
        return true;
    }

    // Equal dictionaries must hash alike whatever their order, and the count satisfies that.
    // Dictionaries of the same size therefore all collide.
    CFHashCode hash() const override { return pairs.size(); }

    using Pair = std::pair<const void*, const void*>;

    // Identity is tested before the callback, so lookup also works without one. The result points
    // into the vector and is valid only until pairs are added or removed.
    const Pair* find(const void* key) const {
        for (const Pair& p : pairs)
            if (p.first == key || (keyCallBacks.equal && keyCallBacks.equal(p.first, key))) return &p;
        return nullptr;
    }
    // as_const selects the const overload; without it this function would call itself forever.
    Pair* find(const void* key) { return const_cast<Pair*>(std::as_const(*this).find(key)); }

    // Room first, so running out of memory retains nothing.
    void add(const void* key, const void* value) {
        pairs.reserve(pairs.size() + 1);
        pairs.emplace_back(retainKey(key), retainValue(value));
    }

    // The key stored first stays in place, and only the value changes.
    void replace(Pair& p, const void* value) {
        const void* retained = retainValue(value);  // before the release, in case both are the same object
        releaseValue(p.second);
        p.second = retained;
    }

    void remove(const void* key) {
        Pair* p = find(key);
        if (p == nullptr) return;
        // The pair is copied because erase shifts later pairs into its slot: removing B from [A,
        // B, C] leaves p pointing at C. Releasing last means a callback that looks at this
        // dictionary no longer finds the pair.
        const Pair removed = *p;
        pairs.erase(pairs.begin() + (p - pairs.data()));
        releasePair(removed);
    }

    // The pairs move to a local vector first, so release callbacks see an already empty
    // dictionary.
    void clear() {
        std::vector<Pair> removed;
        removed.swap(pairs);
        for (const Pair& p : removed) releasePair(p);
    }

    const CFDictionaryKeyCallBacks keyCallBacks;
    const CFDictionaryValueCallBacks valueCallBacks;
    // Only mutableDictionary() tests this flag. add and replace ignore it, which lets
    // CFDictionaryCreate fill an immutable dictionary.
    const bool mutable_;
    std::vector<Pair> pairs;

  private:
    // What the callback returns is what gets stored, so a retain callback may substitute another
    // pointer for the one passed in.
    const void* retainKey(const void* k) const {
        return keyCallBacks.retain ? keyCallBacks.retain(nullptr, k) : k;
    }
    const void* retainValue(const void* v) const {
        return valueCallBacks.retain ? valueCallBacks.retain(nullptr, v) : v;
    }
    void releaseValue(const void* v) const {
        if (valueCallBacks.release) valueCallBacks.release(nullptr, v);
    }
    void releasePair(const Pair& p) const {
        if (keyCallBacks.release) keyCallBacks.release(nullptr, p.first);
        releaseValue(p.second);
    }
};

Dictionary& dictionary(CFTypeRef ref, const char* caller) {
    return checked<Dictionary>(ref, kDictionaryTypeID, caller);
}

Dictionary& mutableDictionary(CFTypeRef ref, const char* caller) {
    Dictionary& d = dictionary(ref, caller);
    if (!d.mutable_) fail(caller, "immutable dictionary");
    return d;
}

}  // namespace
}  // namespace zur::cf

using namespace zur::cf;

// The entries are positional. Dictionary does not use the hash callback, because its lookup is
// linear.
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0,       retainObject, releaseObject,
                                                                nullptr, CFEqual,      CFHash};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0, retainObject, releaseObject, nullptr,
                                                                    CFEqual};

CFTypeID CFDictionaryGetTypeID(void) {
    return kDictionaryTypeID;
}

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void** keys, const void** values, CFIndex numValues,
                                   const CFDictionaryKeyCallBacks* keyCallBacks,
                                   const CFDictionaryValueCallBacks* valueCallBacks) {
    if (numValues < 0 || ((keys == nullptr || values == nullptr) && numValues > 0))
        fail("CFDictionaryCreate", "bad key or value range");
    // The unique_ptr owns the half-built dictionary, so an exception while filling it releases the
    // pairs added so far.
    std::unique_ptr<Dictionary> d(new Dictionary(keyCallBacks, valueCallBacks, false));
    d->pairs.reserve(size_t(numValues));
    for (CFIndex i = 0; i < numValues; ++i) {
        // For a repeated key the last value wins, in the first one's position: keys a, b, a with
        // values 1, 2, 3 give a=3, b=2 and a count of 2.
        if (auto* existing = d->find(keys[i]))
            d->replace(*existing, values[i]);
        else
            d->add(keys[i], values[i]);
    }
    return handOut<CFDictionaryRef>(d.release());
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks* keyCallBacks,
                                                 const CFDictionaryValueCallBacks* valueCallBacks) {
    std::unique_ptr<Dictionary> d(new Dictionary(keyCallBacks, valueCallBacks, true));
    if (capacity > 0) d->pairs.reserve(size_t(capacity));
    return handOut<CFMutableDictionaryRef>(d.release());
}

CFIndex CFDictionaryGetCount(CFDictionaryRef d) {
    return CFIndex(dictionary(d, "CFDictionaryGetCount").pairs.size());
}

// The value is borrowed, not retained for the caller. Null can mean a missing key or a stored
// null; CFDictionaryGetValueIfPresent tells them apart.
const void* CFDictionaryGetValue(CFDictionaryRef d, const void* key) {
    const auto* p = std::as_const(dictionary(d, "CFDictionaryGetValue")).find(key);
    return p ? p->second : nullptr;
}

Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef d, const void* key, const void** value) {
    const auto* p = std::as_const(dictionary(d, "CFDictionaryGetValueIfPresent")).find(key);
    // On a miss the caller's variable keeps its old content.
    if (p != nullptr && value != nullptr) *value = p->second;
    return p != nullptr;
}

Boolean CFDictionaryContainsKey(CFDictionaryRef d, const void* key) {
    return std::as_const(dictionary(d, "CFDictionaryContainsKey")).find(key) != nullptr;
}

// Each array given must have room for the full count; either may be null to skip it. Index i in
// both refers to the same pair, and the pointers are borrowed.
void CFDictionaryGetKeysAndValues(CFDictionaryRef d, const void** keys, const void** values) {
    const Dictionary& dict = dictionary(d, "CFDictionaryGetKeysAndValues");
    for (size_t i = 0; i < dict.pairs.size(); ++i) {
        if (keys) keys[i] = dict.pairs[i].first;
        if (values) values[i] = dict.pairs[i].second;
    }
}

void CFDictionarySetValue(CFMutableDictionaryRef d, const void* key, const void* value) {
    Dictionary& dict = mutableDictionary(d, "CFDictionarySetValue");
    if (auto* existing = dict.find(key))
        dict.replace(*existing, value);
    else
        dict.add(key, value);
}

// Unlike CFDictionarySetValue, this leaves the value of an existing key untouched.
void CFDictionaryAddValue(CFMutableDictionaryRef d, const void* key, const void* value) {
    Dictionary& dict = mutableDictionary(d, "CFDictionaryAddValue");
    if (dict.find(key) == nullptr) dict.add(key, value);
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef d, const void* key) {
    mutableDictionary(d, "CFDictionaryRemoveValue").remove(key);
}

void CFDictionaryRemoveAllValues(CFMutableDictionaryRef d) {
    mutableDictionary(d, "CFDictionaryRemoveAllValues").clear();
}
