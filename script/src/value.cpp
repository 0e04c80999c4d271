// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/script/value.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string_view>

namespace halvik::script {

namespace {

using Pair = std::pair<const Value*, const Value*>;

}  // namespace

Value::Value(AttributedText text) : storage_(std::make_shared<const AttributedText>(std::move(text))) {}
Value::Value(Data bytes) : storage_(std::make_shared<const Data>(std::move(bytes))) {}
Value::Value(Array array) : storage_(std::make_shared<const Array>(std::move(array))) {}
Value::Value(Set set) : storage_(std::make_shared<const Set>(std::move(set))) {}
Value::Value(Dictionary dictionary) : storage_(std::make_shared<const Dictionary>(std::move(dictionary))) {}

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

bool Value::deepEqual(std::vector<Pair> pending) {
    while (!pending.empty()) {
        const Value* a = pending.back().first;
        const Value* b = pending.back().second;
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

size_t Value::hash() const {
    const size_t kindHash = static_cast<size_t>(kind()) * 0x9E3779B97F4A7C15u;
    return kindHash ^ std::visit(
                          [](const auto& x) -> size_t {
                              using T = std::decay_t<decltype(x)>;
                              if constexpr (std::is_same_v<T, Null>) {
                                  return 0;
                              } else if constexpr (std::is_same_v<T, Date>) {
                                  return std::hash<double>()(x.timeIntervalSinceReferenceDate);
                              } else if constexpr (std::is_same_v<T, Url>) {
                                  return std::hash<std::u16string>()(x.absoluteString);
                              } else if constexpr (std::is_same_v<T, Shared<AttributedText>>) {
                                  return std::hash<std::u16string>()(x->string);
                              } else if constexpr (std::is_same_v<T, Shared<Data>>) {
                                  return std::hash<std::string_view>()(
                                      std::string_view(reinterpret_cast<const char*>(x->data()), x->size()));
                              } else if constexpr (std::is_same_v<T, Shared<Array>> || std::is_same_v<T, Shared<Set>> ||
                                                   std::is_same_v<T, Shared<Dictionary>>) {
                                  return x->size();
                              } else if constexpr (std::is_same_v<T, Descriptor>) {
                                  return x.descriptorType();
                              } else {
                                  return std::hash<T>()(x);
                              }
                          },
                          storage_);
}

Set::Set(std::vector<Value> members) {
    members_.reserve(members.size());
    for (Value& member : members) insert(std::move(member));
}

bool Set::insert(Value member) {
    const size_t hash = member.hash();
    if (contains(member, hash)) return false;
    index_.emplace(hash, members_.size());
    members_.push_back(std::move(member));
    return true;
}

bool Set::contains(const Value& member) const { return contains(member, member.hash()); }

bool Set::contains(const Value& member, size_t hash) const {
    const auto [first, last] = index_.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        if (members_[it->second] == member) return true;
    }
    return false;
}

Dictionary::Dictionary(std::vector<Entry> entries) {
    entries_.reserve(entries.size());
    for (auto& [key, value] : entries) set(std::move(key), std::move(value));
}

Value* Dictionary::findMutable(const Value& key, size_t hash) {
    const auto [first, last] = index_.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        if (entries_[it->second].first == key) return &entries_[it->second].second;
    }
    return nullptr;
}

void Dictionary::set(Value key, Value value) {
    const size_t hash = key.hash();
    if (Value* existing = findMutable(key, hash)) {
        *existing = std::move(value);
        return;
    }
    index_.emplace(hash, entries_.size());
    entries_.emplace_back(std::move(key), std::move(value));
}

const Value* Dictionary::find(const Value& key) const {
    return const_cast<Dictionary*>(this)->findMutable(key, key.hash());
}

std::vector<Value> Dictionary::allKeys() const {
    std::vector<Value> keys;
    keys.reserve(entries_.size());
    for (const auto& entry : entries_) keys.push_back(entry.first);
    return keys;
}

}  // namespace halvik::script
