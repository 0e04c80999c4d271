#include "halvik/script/value.h"

#include <cmath>
#include <limits>

namespace halvik::script {

namespace {

using Pair = std::pair<const Value*, const Value*>;

}  // namespace

Value::Value(AttributedText text) : storage_(std::make_shared<const AttributedText>(std::move(text))) {}
Value::Value(Data bytes) : storage_(std::make_shared<const Data>(std::move(bytes))) {}
Value::Value(Array array) : storage_(std::make_shared<const Array>(std::move(array))) {}
Value::Value(Set set) : storage_(std::make_shared<const Set>(std::move(set))) {}
Value::Value(Dictionary dictionary)
    : storage_(std::make_shared<const Dictionary>(std::move(dictionary))) {}

// The containers a value alone holds and that hold other values: these are taken apart in a
// loop, so a deep nesting never recurses through destructors.
static bool ownsNestedValues(const auto& storage) {
    return std::visit(
        [](const auto& alternative) {
            using T = std::decay_t<decltype(alternative)>;
            if constexpr (std::is_same_v<T, std::shared_ptr<const Array>>) {
                return alternative && alternative.use_count() == 1 && !alternative->empty();
            } else if constexpr (std::is_same_v<T, std::shared_ptr<const Set>> ||
                                 std::is_same_v<T, std::shared_ptr<const Dictionary>>) {
                return alternative && alternative.use_count() == 1 && alternative->size() != 0;
            } else {
                return false;
            }
        },
        storage);
}

Value::~Value() {
    if (!ownsNestedValues(storage_)) return;
    std::vector<Storage> pending;
    pending.push_back(std::move(storage_));
    auto detach = [&pending](Value& child) {
        if (ownsNestedValues(child.storage_)) pending.push_back(std::move(child.storage_));
    };
    while (!pending.empty()) {
        Storage container = std::move(pending.back());
        pending.pop_back();
        // The container is owned by this loop alone and was created mutable; its members are
        // moved out before it is freed.
        if (auto* array = std::get_if<Shared<Array>>(&container)) {
            for (Value& member : const_cast<Array&>(**array)) detach(member);
        } else if (auto* set = std::get_if<Shared<Set>>(&container)) {
            for (Value& member : const_cast<Set&>(**set).members_) detach(member);
        } else if (auto* dictionary = std::get_if<Shared<Dictionary>>(&container)) {
            for (auto& [key, value] : const_cast<Dictionary&>(**dictionary).entries_) {
                detach(key);
                detach(value);
            }
        }
    }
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

std::optional<int32_t> Value::intValue() const {
    if (const auto* flag = getIf<bool>()) return *flag ? 1 : 0;
    if (const auto* integer = getIf<int64_t>()) return static_cast<int32_t>(static_cast<uint32_t>(*integer));
    if (const auto* unsignedInteger = getIf<uint64_t>()) {
        return static_cast<int32_t>(static_cast<uint32_t>(*unsignedInteger));
    }
    if (const auto* real = getIf<double>()) {
        if (std::isnan(*real)) return 0;
        if (*real <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
        if (*real >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
        return static_cast<int32_t>(*real);
    }
    return std::nullopt;
}

bool operator==(const Value& a, const Value& b) { return Value::deepEqual({{&a, &b}}); }

static bool pushMembers(std::vector<Pair>& pending, const std::vector<Value>& a,
                        const std::vector<Value>& b) {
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

bool Value::deepEqual(std::vector<Pair> pending) {
    while (!pending.empty()) {
        const auto [a, b] = pending.back();
        pending.pop_back();
        if (a->kind() != b->kind()) return false;
        const bool equal = std::visit(
            [&pending, b](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                const T& y = std::get<T>(b->storage_);
                if constexpr (std::is_same_v<T, Shared<Array>>) {
                    return x == y || pushMembers(pending, *x, *y);
                } else if constexpr (std::is_same_v<T, Shared<Set>>) {
                    return x == y || pushMembers(pending, x->members(), y->members());
                } else if constexpr (std::is_same_v<T, Shared<Dictionary>>) {
                    return x == y || pushEntries(pending, x->entries(), y->entries());
                } else if constexpr (std::is_same_v<T, Shared<AttributedText>> || std::is_same_v<T, Shared<Data>>) {
                    return x == y || *x == *y;
                } else {
                    return x == y;
                }
            },
            a->storage_);
        if (!equal) return false;
    }
    return true;
}

Set::Set(std::vector<Value> members) {
    members_.reserve(members.size());
    for (Value& member : members) insert(std::move(member));
}

bool Set::insert(Value member) {
    if (contains(member)) return false;
    members_.push_back(std::move(member));
    return true;
}

bool Set::contains(const Value& member) const {
    for (const Value& existing : members_) {
        if (existing == member) return true;
    }
    return false;
}

Dictionary::Dictionary(std::vector<Entry> entries) {
    entries_.reserve(entries.size());
    for (auto& [key, value] : entries) set(std::move(key), std::move(value));
}

void Dictionary::set(Value key, Value value) {
    for (auto& entry : entries_) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    entries_.emplace_back(std::move(key), std::move(value));
}

const Value* Dictionary::find(const Value& key) const {
    for (const auto& entry : entries_) {
        if (entry.first == key) return &entry.second;
    }
    return nullptr;
}

std::vector<Value> Dictionary::allKeys() const {
    std::vector<Value> keys;
    keys.reserve(entries_.size());
    for (const auto& entry : entries_) keys.push_back(entry.first);
    return keys;
}

}  // namespace halvik::script
