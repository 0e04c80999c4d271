// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/script/value.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace halvik::script {

namespace {

using Pair = std::pair<const Value*, const Value*>;

}  // namespace

// Payloads are made mutable and shared as const: the one owner of a payload may take it apart
// (the destructor, takeArray).
Value::Value(AttributedText text) : storage_(std::make_shared<Payload<AttributedText>>(std::move(text))) {}
Value::Value(Data bytes) : storage_(std::make_shared<Payload<Data>>(std::move(bytes))) {}
Value::Value(Array array) : storage_(std::make_shared<Payload<Array>>(std::move(array))) {}
Value::Value(Set set) : storage_(std::make_shared<Payload<Set>>(std::move(set))) {}
Value::Value(Dictionary dictionary) : storage_(std::make_shared<Payload<Dictionary>>(std::move(dictionary))) {}

// The containers a value alone holds and that hold other values: these are taken apart in a
// loop, so a deep nesting never recurses through destructors.
static bool ownsNestedValues(const auto& storage) {
    return std::visit(
        [](const auto& alternative) {
            if constexpr (requires { alternative->content; }) {
                using Content = std::decay_t<decltype(alternative->content)>;
                if constexpr (std::is_same_v<Content, Array> || std::is_same_v<Content, Set> ||
                              std::is_same_v<Content, Dictionary>) {
                    // The pointer is tested first because a moved-from storage keeps its
                    // alternative with a null pointer. A use count above 1 means another value
                    // still needs the members, and an empty container has nothing to take apart.
                    return alternative && alternative.use_count() == 1 && alternative->content.size() != 0;
                }
            }
            return false;
        },
        storage);
}

Value::~Value() {
    // Leaves, shared payloads and empty containers need no loop: destroying the storage frees them
    // or drops one reference.
    if (!ownsNestedValues(storage_)) return;
    std::vector<Storage> pending;
    pending.push_back(std::move(storage_));
    auto detach = [&pending](Value& child) {
        // The move leaves a null pointer in the child, so the child's own destructor returns at
        // once when its container is freed. For [[[1]]] the list holds one container at a time,
        // and the call depth does not grow with the nesting.
        if (ownsNestedValues(child.storage_)) pending.push_back(std::move(child.storage_));
    };
    while (!pending.empty()) {
        // Moved into a local before pop_back, since detach pushes onto the same vector. The
        // container is freed at the end of each pass, when its nested members have already left
        // it.
        Storage container = std::move(pending.back());
        pending.pop_back();
        // The container is owned by this loop alone; its members are moved out before it is freed.
        if (auto* array = std::get_if<Shared<Array>>(&container)) {
            for (Value& member : const_cast<Array&>((*array)->content)) detach(member);
        } else if (auto* set = std::get_if<Shared<Set>>(&container)) {
            for (Value& member : const_cast<Set&>((*set)->content).members_) detach(member);
        } else if (auto* dictionary = std::get_if<Shared<Dictionary>>(&container)) {
            for (auto& [key, value] : const_cast<Dictionary&>((*dictionary)->content).entries_) {
                detach(key);
                detach(value);
            }
        }
    }
}

// A sole owner gives its members away without copying them; a shared payload is copied, so the
// other values keep theirs. A value of another kind gives nullopt and stays as it was.
std::optional<Array> Value::takeArray() && {
    auto* shared = std::get_if<Shared<Array>>(&storage_);
    if (!shared) return std::nullopt;
    std::optional<Array> array;
    if (shared->use_count() == 1) array.emplace(std::move(const_cast<Array&>((*shared)->content)));
    else array.emplace((*shared)->content);
    // The payload must go: its content may have been moved out while its kept hash still describes
    // the old members.
    storage_ = Null{};
    return array;
}

bool Value::isNumber() const {
    switch (kind()) {
        case Kind::boolean:
        case Kind::integer:
        case Kind::unsignedInteger:
        case Kind::real: return true;
        default: return false;
    }
}

// Integers keep their low 32 bits, so 4294967297 gives 1, while reals are clamped, so 3e9 gives
// 2147483647. A value that is not a number gives nullopt.
std::optional<int32_t> Value::intValue() const {
    if (const auto* flag = getIf<bool>()) return *flag ? 1 : 0;
    if (const auto* integer = getIf<int64_t>()) return static_cast<int32_t>(static_cast<uint32_t>(*integer));
    if (const auto* unsignedInteger = getIf<uint64_t>()) {
        return static_cast<int32_t>(static_cast<uint32_t>(*unsignedInteger));
    }
    if (const auto* real = getIf<double>()) {
        // NaN would fail both range tests below and reach the cast, where the result is undefined.
        // Those tests keep out-of-range reals from the cast too, which then just drops the
        // fraction: -2.7 gives -2.
        if (std::isnan(*real)) return 0;
        if (*real <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
        if (*real >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
        return static_cast<int32_t>(*real);
    }
    return std::nullopt;
}

bool operator==(const Value& a, const Value& b) { return Value::deepEqual({{&a, &b}}); }

// Queues the pairs for deepEqual instead of comparing them here. Equal sizes are checked first, so
// that i is in range for both. The pairs point into the two vectors, which must not change until
// the list has been worked off.
static bool pushMembers(std::vector<Pair>& pending, const std::vector<Value>& a, const std::vector<Value>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) pending.emplace_back(&a[i], &b[i]);
    return true;
}

static bool pushEntries(std::vector<Pair>& pending, const std::vector<Dictionary::Entry>& a,
                        const std::vector<Dictionary::Entry>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        pending.emplace_back(&a[i].first, &b[i].first);
        pending.emplace_back(&a[i].second, &b[i].second);
    }
    return true;
}

bool operator==(const Set& a, const Set& b) {
    std::vector<Pair> pending;
    return pushMembers(pending, a.members_, b.members_) && Value::deepEqual(std::move(pending));
}

bool operator==(const Dictionary& a, const Dictionary& b) {
    std::vector<Pair> pending;
    return pushEntries(pending, a.entries_, b.entries_) && Value::deepEqual(std::move(pending));
}

// Numbers as numbers, but NaN equal to NaN: equality stays reflexive, so that a set of NaNs is
// one NaN and not a chain of members that no look-up can ever match.
static bool sameNumber(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Works through a list of pairs, so deep nesting takes heap memory and not call stack. A container
// pair that passes has only queued its members; the answer is true once the list runs empty
// without a mismatch.
bool Value::deepEqual(std::vector<Pair> pending) {
    while (!pending.empty()) {
        const Value* a = pending.back().first;
        const Value* b = pending.back().second;
        pending.pop_back();
        // Has to precede std::get, which throws when the other value holds a different
        // alternative. It also makes integer 1 and real 1.0 unequal.
        if (a->kind() != b->kind()) return false;
        const bool equal = std::visit(
            [&pending, b](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                const T& y = std::get<T>(b->storage_);
                if constexpr (std::is_same_v<T, Shared<Array>>) {
                    // Two values that share one payload are equal without a walk. The shortcut
                    // agrees with the full comparison because sameNumber makes even NaN equal to
                    // itself.
                    return x == y || pushMembers(pending, x->content, y->content);
                } else if constexpr (std::is_same_v<T, Shared<Set>>) {
                    return x == y || pushMembers(pending, x->content.members(), y->content.members());
                } else if constexpr (std::is_same_v<T, Shared<Dictionary>>) {
                    return x == y || pushEntries(pending, x->content.entries(), y->content.entries());
                } else if constexpr (std::is_same_v<T, Shared<AttributedText>> || std::is_same_v<T, Shared<Data>>) {
                    return x == y || x->content == y->content;
                } else if constexpr (std::is_same_v<T, double>) {
                    return sameNumber(x, y);
                } else if constexpr (std::is_same_v<T, Date>) {
                    return sameNumber(x.timeIntervalSinceReferenceDate, y.timeIntervalSinceReferenceDate);
                } else {
                    return x == y;
                }
            },
            a->storage_);
        if (!equal) return false;
    }
    return true;
}

namespace {

// Spreads every bit of a word over all bits of the result (the finaliser of SplitMix64), so that
// hashes of neighbouring numbers and of short members do not cluster.
constexpr uint64_t mix(uint64_t x) {
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    return x ^ (x >> 31);
}

// Order matters: [a, b] and [b, a] hash apart.
constexpr uint64_t combine(uint64_t seed, uint64_t part) { return mix(seed + 0x9E3779B97F4A7C15u + part); }

uint64_t numberHash(double number) {
    // Equal numbers hash alike: 0.0 and -0.0 (std::hash gives both 0), and every NaN.
    return std::isnan(number) ? 0x7FF8000000000000u : std::hash<double>()(number);
}

uint64_t textHash(std::u16string_view text) { return std::hash<std::u16string_view>()(text); }

template <class T>
uint64_t optionalHash(const std::optional<T>& part, auto hashOf) {
    // A present part goes through combine, so one that hashes to 0, such as a font size of 0.0,
    // still differs from an absent part.
    return part ? combine(1, hashOf(*part)) : 0;
}

uint64_t colorHash(const Color& color) {
    // Packs the channels side by side: red 1, green 2, blue 3 and alpha 4 give 0x01020304.
    return uint64_t{color.red} << 24 | uint64_t{color.green} << 16 | uint64_t{color.blue} << 8 | color.alpha;
}

uint64_t attributedTextHash(const AttributedText& text) {
    uint64_t hash = combine(textHash(text.string), text.runs.size());
    for (const AttributedRun& run : text.runs) {
        const TextAttributes& a = run.attributes;
        // Location goes in the upper half and length in the lower, so location 2 with length 5
        // gives 0x200000005, and swapping the two gives another number.
        hash = combine(hash, uint64_t{run.range.location} << 32 | run.range.length);
        // One bit per style: bold with underline is 1 + 4 = 5.
        hash = combine(hash, uint64_t{a.bold} | uint64_t{a.italic} << 1 | uint64_t{a.underline} << 2 |
                                 uint64_t{a.strikethrough} << 3);
        hash = combine(hash, optionalHash(a.fontName, textHash));
        hash = combine(hash, optionalHash(a.fontSize, numberHash));
        hash = combine(hash, optionalHash(a.foregroundColor, colorHash));
        hash = combine(hash, optionalHash(a.backgroundColor, colorHash));
        hash = combine(hash, optionalHash(a.link, textHash));
    }
    return hash;
}

}  // namespace

// Finds the hash slot inside a shared payload, or nullptr for a value stored inline. The slot
// belongs to the payload, so a hash stored through one value serves all that share it.
std::atomic<size_t>* Value::keptHash() const {
    return std::visit(
        [](const auto& x) -> std::atomic<size_t>* {
            if constexpr (requires { x->hash; }) {
                return &x->hash;
            } else {
                return nullptr;
            }
        },
        storage_);
}

// Requires that every member with a slot already has its hash kept, as hash() arranges. Called
// earlier on a container, it would mix in the 0 that marks a missing hash. It recurses only into
// inline members, which have no members of their own.
size_t Value::hashOfContent() const {
    // mix(0) is 0, so the + 1 keeps a kind numbered 0 from getting a zero seed.
    const uint64_t kindSeed = mix(static_cast<uint64_t>(kind()) + 1);
    // A member's hash: a payload's is kept by now (hash() works members out first).
    const auto memberHash = [](const Value& member) {
        const std::atomic<size_t>* kept = member.keptHash();
        return kept ? kept->load(std::memory_order_relaxed) : member.hashOfContent();
    };
    const uint64_t hash = std::visit(
        [kindSeed, &memberHash](const auto& x) -> uint64_t {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, Shared<Array>> || std::is_same_v<T, Shared<Set>>) {
                const std::vector<Value>& members = [&x]() -> const std::vector<Value>& {
                    if constexpr (std::is_same_v<T, Shared<Set>>) return x->content.members();
                    else return x->content;
                }();
                // The kind seed sets an array apart from a set with the same members, and the size
                // goes in ahead of the members.
                uint64_t combined = combine(kindSeed, members.size());
                for (const Value& member : members) combined = combine(combined, memberHash(member));
                return combined;
            } else if constexpr (std::is_same_v<T, Shared<Dictionary>>) {
                uint64_t combined = combine(kindSeed, x->content.size());
                for (const auto& [key, value] : x->content.entries())
                    combined = combine(combine(combined, memberHash(key)), memberHash(value));
                return combined;
            } else if constexpr (std::is_same_v<T, Shared<Data>>) {
                const Data& bytes = x->content;
                return combine(kindSeed, std::hash<std::string_view>()(std::string_view(
                                             reinterpret_cast<const char*>(bytes.data()), bytes.size())));
            } else if constexpr (std::is_same_v<T, Shared<AttributedText>>) {
                return combine(kindSeed, attributedTextHash(x->content));
            } else if constexpr (std::is_same_v<T, Null>) {
                return kindSeed;
            } else if constexpr (std::is_same_v<T, double>) {
                return combine(kindSeed, numberHash(x));
            } else if constexpr (std::is_same_v<T, Date>) {
                return combine(kindSeed, numberHash(x.timeIntervalSinceReferenceDate));
            } else if constexpr (std::is_same_v<T, std::u16string>) {
                return combine(kindSeed, textHash(x));
            } else if constexpr (std::is_same_v<T, Url>) {
                return combine(kindSeed, textHash(x.absoluteString));
            } else if constexpr (std::is_same_v<T, Descriptor>) {
                // Descriptors of one type share a hash; the equality test during look-up tells
                // them apart.
                return combine(kindSeed, x.descriptorType());
            } else {
                // Booleans and both integer kinds end here. -1 converts to 2^64 - 1, and the kind
                // seed separates it from the unsigned integer of that value.
                return combine(kindSeed, static_cast<uint64_t>(x));
            }
        },
        storage_);
    // A hash of 0 is replaced by 1 both in the slot and in the result, so the first call and later
    // ones agree. Relaxed order is enough, since threads that get here together store the same
    // number.
    if (std::atomic<size_t>* kept = keptHash()) {
        // 0 marks a hash not worked out yet.
        kept->store(hash != 0 ? hash : 1, std::memory_order_relaxed);
        return hash != 0 ? hash : 1;
    }
    return hash;
}

// The members whose hashes a container's hash is made of.
template <class Visit>
static void forEachMember(const Value& value, Visit visit) {
    // Text, data and inline values have no members, so visit is not called and hash() can work
    // them out straight away.
    if (const auto* array = value.getIf<Array>()) {
        for (const Value& member : *array) visit(member);
    } else if (const auto* set = value.getIf<Set>()) {
        for (const Value& member : set->members()) visit(member);
    } else if (const auto* dictionary = value.getIf<Dictionary>()) {
        for (const auto& [key, member] : dictionary->entries()) {
            visit(key);
            visit(member);
        }
    }
}

size_t Value::hash() const {
    const std::atomic<size_t>* kept = keptHash();
    // Inline values have nowhere to keep a hash, so theirs is worked out on each call.
    if (!kept) return hashOfContent();
    if (const size_t known = kept->load(std::memory_order_relaxed)) return known;
    // Depth first with a work list instead of recursion: a container waits on the list until
    // every member's hash is kept, then keeps its own. A payload is worked out once, however
    // many values share it.
    const auto waits = [](const Value& value) {
        const std::atomic<size_t>* slot = value.keptHash();
        return slot && slot->load(std::memory_order_relaxed) == 0;
    };
    // For [[1], 2] the outer array queues [1] and waits. The inner array has no member with a
    // slot, so it is hashed and removed; then the outer one finds nothing waiting and is hashed
    // from the kept number.
    std::vector<const Value*> pending{this};
    while (!pending.empty()) {
        const Value* value = pending.back();
        if (!waits(*value)) {  // a payload shared by members worked out before
            pending.pop_back();
            continue;
        }
        const size_t waiting = pending.size();
        forEachMember(*value, [&](const Value& member) {
            if (waits(member)) pending.push_back(&member);
        });
        // The list grew, so some members must be hashed first. The container stays beneath them
        // and is looked at again when they are gone.
        if (pending.size() != waiting) continue;
        pending.pop_back();
        value->hashOfContent();
    }
    return kept->load(std::memory_order_relaxed);
}

namespace detail {

template <class EqualAt>
std::optional<size_t> HashPositions::find(size_t hash, const EqualAt& equalAt) const {
    // Slots store just the low 32 bits of a hash. They filter out most candidates cheaply, but
    // different keys can share them, so equalAt has the last word.
    const auto hashBits = static_cast<uint32_t>(hash);
    // Before a table exists, slots_ is a plain list with one slot per member and is scanned from
    // the front.
    if (!table_) {
        for (const Slot& slot : slots_)
            if (slot.hashBits == hashBits && equalAt(slot.position)) return slot.position;
        return std::nullopt;
    }
    const size_t mask = slots_.size() - 1;
    // Linear probing: with 32 slots, hash bits 33 start at slot 1 and go on to 2, and slot 31
    // wraps to 0. An empty slot proves absence. The loop ends because append keeps at least half
    // the table empty.
    for (size_t i = hashBits & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.position == empty) return std::nullopt;
        if (slot.hashBits == hashBits && equalAt(slot.position)) return slot.position;
    }
}

// Gives the hash the next position, counting from 0. It does not look for duplicates, so callers
// run find first, and they must store the item at that same position in their own vector.
void HashPositions::append(size_t hash) {
    // The value empty marks a free slot, so no position may ever reach it.
    if (count_ == empty - 1) throw std::length_error("a set or dictionary holds at most 2^32 - 1 members");
    // The count is raised here, so the size tests below already include the new member.
    const Slot slot{static_cast<uint32_t>(hash), count_++};
    if (!table_ && count_ <= fewMembers) {
        slots_.push_back(slot);
        return;
    }
    // Grows before placing, so that the table is never more than half full. With 32 slots, the
    // 17th member doubles it to 64.
    if (!table_ || 2 * size_t{count_} > slots_.size()) makeTable(std::max<size_t>(4 * fewMembers, 2 * slots_.size()));
    place(slot);
}

void HashPositions::prefetch(size_t hash) const {
    // Only a hint to the processor, aimed at the slot where find will start; the small list needs
    // none.
    if (table_) __builtin_prefetch(&slots_[static_cast<uint32_t>(hash) & (slots_.size() - 1)]);
}

// Makes the table large enough at once, so that appending up to count members causes no rebuild.
// If fewMembers were 8, a count of 100 would go 32, 64, 128, 256, the first size that is at least
// 200. It never shrinks a table.
void HashPositions::reserve(size_t count) {
    if (count <= fewMembers) return;
    size_t slotCount = 4 * fewMembers;
    while (slotCount < 2 * count) slotCount *= 2;
    if (!table_ || slotCount > slots_.size()) makeTable(slotCount);
}

// Turns the small list into a table or moves a table to a larger one. Slots carry their hash bits,
// so no value is hashed again. slotCount must be a power of two, because the mask is slotCount -
// 1.
void HashPositions::makeTable(size_t slotCount) {
    std::vector<Slot> taken = std::exchange(slots_, std::vector<Slot>(slotCount, Slot{0, empty}));
    table_ = true;
    for (const Slot& slot : taken)
        if (slot.position != empty) place(slot);
}

// Takes the first free slot from the hash's starting point on, the same path find follows. There
// must be a free slot, or the search would not end.
void HashPositions::place(Slot slot) {
    const size_t mask = slots_.size() - 1;
    size_t i = slot.hashBits & mask;
    while (slots_[i].position != empty) i = (i + 1) & mask;
    slots_[i] = slot;
}

}  // namespace detail

namespace {

// Indexes a set's members or a dictionary's entries where they are, in the vector handed over,
// in one pass: an item whose key equals an earlier one's is handed to `merge` with that one and
// dropped. No second vector, which for a big container is most of its memory. The slot of the
// item a few places ahead is fetched while this one is looked up, so that a big table costs
// the wait for memory once, not once per item.
template <class Item, class KeyOf, class Merge>
void indexInPlace(std::vector<Item>& items, detail::HashPositions& index, KeyOf keyOf, Merge merge) {
    constexpr size_t ahead = 8;
    // A ring of hashes for the next eight items: item 11 uses place 3, which item 3 has left by
    // then.
    std::array<size_t, ahead> hashes{};
    const auto hashAhead = [&](size_t i) {
        if (i >= items.size()) return;
        hashes[i % ahead] = keyOf(items[i]).hash();
        index.prefetch(hashes[i % ahead]);
    };
    index.reserve(items.size());
    for (size_t i = 0; i < ahead; ++i) hashAhead(i);
    size_t kept = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const size_t hash = hashes[i % ahead];
        // Must come after the read above, because item i + 8 writes to the same place in the ring.
        hashAhead(i + ahead);
        Item& item = items[i];
        if (const std::optional<size_t> earlier =
                index.find(hash, [&](size_t position) { return keyOf(items[position]) == keyOf(item); })) {
            merge(items[*earlier], item);
            continue;
        }
        // The position append assigns equals kept, since both go up once for each item that stays.
        // That keeps index positions in step with the vector.
        index.append(hash);
        // Closes the gaps left by duplicates. With [a, b, a, c], the second a is dropped and c
        // moves from 3 to 2. The test avoids moving an item onto itself.
        if (i != kept) items[kept] = std::move(item);
        ++kept;
    }
    // Cuts off the tail, which holds just dropped duplicates and moved-from items.
    items.resize(kept);
}

}  // namespace

Set::Set(std::vector<Value> members) : members_(std::move(members)) {
    // For a repeated member the first one stays and the merge does nothing, so members keep the
    // order of their first appearance.
    indexInPlace(
        members_, index_, [](const Value& member) -> const Value& { return member; }, [](Value&, Value&) {});
}

bool Set::insert(Value member) {
    // One hash serves both the look-up and the index.
    const size_t hash = member.hash();
    if (contains(member, hash)) return false;
    // The position assigned here is the current size of members_, where push_back then puts the
    // member.
    index_.append(hash);
    members_.push_back(std::move(member));
    return true;
}

bool Set::contains(const Value& member) const { return contains(member, member.hash()); }

bool Set::contains(const Value& member, size_t hash) const {
    return index_.find(hash, [&](size_t position) { return members_[position] == member; }).has_value();
}

// A later equal key's value replaces the earlier one's in place.
Dictionary::Dictionary(std::vector<Entry> entries) : entries_(std::move(entries)) {
    // The earlier key and its place survive: k=1, j=2, k=3 becomes k=3, j=2.
    indexInPlace(
        entries_, index_, [](const Entry& entry) -> const Value& { return entry.first; },
        [](Entry& earlier, Entry& later) { earlier.second = std::move(later.second); });
}

// Returns a pointer into entries_, or nullptr for an unknown key. Adding an entry may reallocate
// the vector, so the pointer must not be held across a set of a new key.
Value* Dictionary::findMutable(const Value& key, size_t hash) {
    const std::optional<size_t> position =
        index_.find(hash, [&](size_t candidate) { return entries_[candidate].first == key; });
    return position ? &entries_[*position].second : nullptr;
}

// A known key gets the new value where it stands, and the key passed in is dropped. A new key goes
// to the end.
void Dictionary::set(Value key, Value value) {
    const size_t hash = key.hash();
    if (Value* existing = findMutable(key, hash)) {
        *existing = std::move(value);
        return;
    }
    index_.append(hash);
    entries_.emplace_back(std::move(key), std::move(value));
}

const Value* Dictionary::find(const Value& key) const {
    // The cast lets both look-ups share one body; nothing is changed, and the result is const
    // again on return.
    return const_cast<Dictionary*>(this)->findMutable(key, key.hash());
}

// Keys come in entry order, which is the order in which each was first added.
std::vector<Value> Dictionary::allKeys() const {
    std::vector<Value> keys;
    keys.reserve(entries_.size());
    for (const auto& entry : entries_) keys.push_back(entry.first);
    return keys;
}

}  // namespace halvik::script
