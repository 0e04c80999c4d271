// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The objects a client hands over as a job parameter or body: one value type over text,
// attributed text, numbers, dates, URLs, null, bytes, arrays, sets, dictionaries and descriptors.
#pragma once

#include "halvik/script/descriptor.h"
#include "halvik/types.h"

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace halvik::script {

class Value;

// The null object (distinct from an absent value, which is std::optional<Value>{}).
struct Null {
    friend bool operator==(Null, Null) = default;
};

// A point in time: seconds since 1 January 2001 00:00:00 UTC, fractions allowed.
struct Date {
    double timeIntervalSinceReferenceDate = 0;

    // Seconds between the Unix epoch (1970) and the reference date (2001).
    static constexpr double unixEpochOffset = 978307200;
    [[nodiscard]] static Date fromUnixTime(double secondsSince1970) { return {secondsSince1970 - unixEpochOffset}; }
    [[nodiscard]] double unixTime() const { return timeIntervalSinceReferenceDate + unixEpochOffset; }
    friend bool operator==(const Date&, const Date&) = default;
};

// A URL, kept as its absolute text ("https://example.org/a%20b", "file:///tmp/x").
struct Url {
    std::u16string absoluteString;
    friend bool operator==(const Url&, const Url&) = default;
};

// Bytes.
using Data = std::vector<uint8_t>;

// An sRGB colour, 8 bits per channel.
struct Color {
    uint8_t red = 0, green = 0, blue = 0, alpha = 255;
    friend bool operator==(const Color&, const Color&) = default;
};

// How a run of attributed text looks. Unset optionals mean "as the surrounding text".
struct TextAttributes {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
    std::optional<std::u16string> fontName = std::nullopt;  // family name, e.g. u"Helvetica"
    std::optional<double> fontSize = std::nullopt;          // in points
    std::optional<Color> foregroundColor = std::nullopt;
    std::optional<Color> backgroundColor = std::nullopt;
    std::optional<std::u16string> link = std::nullopt;  // absolute URL the run links to
    friend bool operator==(const TextAttributes&, const TextAttributes&) = default;
};

// One formatted stretch of attributed text; `range` is in UTF-16 code units of the text.
struct AttributedRun {
    Range range;
    TextAttributes attributes;
    friend bool operator==(const AttributedRun&, const AttributedRun&) = default;
};

// Text with formatting runs. Runs are in text order and do not overlap; text that no run covers
// is plain. A run reaching past the end of the text applies only up to the end.
struct AttributedText {
    std::u16string string;
    std::vector<AttributedRun> runs;
    friend bool operator==(const AttributedText&, const AttributedText&) = default;
};

using Array = std::vector<Value>;

namespace detail {

// Where the members of a set (or the keys of a dictionary) are, found by their hashes: in order
// while they are few, then in an open-addressing table at most half full, so that a look-up
// costs one or two probes and adding a member allocates nothing most of the time. Holds up to
// 2^32 - 1 members (more throws std::length_error).
class HashPositions {
public:
    // The position of a member with this hash for which `equalAt(position)` holds.
    template <class EqualAt>
    [[nodiscard]] std::optional<size_t> find(size_t hash, const EqualAt& equalAt) const;
    // Takes the member at the next position (0, 1, 2, ...).
    void append(size_t hash);
    // Starts loading what a look-up of this hash reads first, for a caller that knows the hashes
    // of the next members before it looks them up.
    void prefetch(size_t hash) const;
    // Room for this many members in all.
    void reserve(size_t count);

private:
    // 8 bytes, so that a million members take a table of 16 MiB.
    struct Slot {
        uint32_t hashBits;  // the low half of the hash
        uint32_t position;  // `empty` in a free slot of the table
    };
    static constexpr uint32_t empty = UINT32_MAX;
    static constexpr size_t fewMembers = 8;  // looked up in order, without a table
    void makeTable(size_t slotCount);
    // The hash's low half picks the first slot; the table keeps no more of the hash than that.
    void place(Slot slot);

    std::vector<Slot> slots_;
    uint32_t count_ = 0;
    bool table_ = false;
};

}  // namespace detail

// Distinct members in insertion order. Finding a member is a hash look-up.
class Set {
public:
    Set() = default;
    // Keeps the first of equal members.
    explicit Set(std::vector<Value> members);
    // False (and nothing changes) when an equal member is there already.
    bool insert(Value member);
    [[nodiscard]] bool contains(const Value& member) const;
    [[nodiscard]] const std::vector<Value>& members() const;
    [[nodiscard]] size_t size() const;
    friend bool operator==(const Set& a, const Set& b);

private:
    friend class Value;
    [[nodiscard]] bool contains(const Value& member, size_t hash) const;
    std::vector<Value> members_;
    detail::HashPositions index_;
};

// Keys of any kind mapped to values, in insertion order (the order allKeys lists them in).
// Finding a key is a hash look-up.
class Dictionary {
public:
    using Entry = std::pair<Value, Value>;
    Dictionary() = default;
    // A later entry with a key equal to an earlier one replaces the earlier one's value in place.
    explicit Dictionary(std::vector<Entry> entries);
    // Replaces the value of an equal key in place, or appends a new entry.
    void set(Value key, Value value);
    // nullptr when there is no equal key.
    [[nodiscard]] const Value* find(const Value& key) const;
    [[nodiscard]] const std::vector<Entry>& entries() const;
    [[nodiscard]] std::vector<Value> allKeys() const;
    [[nodiscard]] size_t size() const;
    friend bool operator==(const Dictionary& a, const Dictionary& b);

private:
    friend class Value;
    [[nodiscard]] Value* findMutable(const Value& key, size_t hash);
    std::vector<Entry> entries_;
    detail::HashPositions index_;
};

// One object of any of the kinds above. Cheap to move and to copy: scalars and text are held
// directly, the larger kinds as shared immutable payloads. Nesting of any depth is safe to build,
// copy, compare, hash and destroy. Equality is deep, kind-exact (the integer 1 and the real 1.0
// differ; so do a text and a URL with the same characters) and, for sets and dictionaries,
// order-sensitive; reals and dates compare as numbers, except that NaN equals NaN, so that a set
// keeps one NaN as it keeps one of any other member.
class Value {
public:
    enum class Kind {
        null,
        boolean,
        integer,
        unsignedInteger,
        real,
        text,
        attributedText,
        date,
        url,
        data,
        array,
        set,
        dictionary,
        descriptor
    };

    Value() : storage_(Null{}) {}
    Value(const Value&) = default;
    Value(Value&&) noexcept = default;
    Value& operator=(const Value&) = default;
    Value& operator=(Value&&) noexcept = default;
    // Takes nested payloads apart with a work list instead of recursion.
    ~Value();
    Value(Null) : storage_(Null{}) {}
    Value(bool flag) : storage_(flag) {}
    template <std::signed_integral Int>
    requires(!std::same_as<Int, bool>) Value(Int number) : storage_(static_cast<int64_t>(number)) {}
    template <std::unsigned_integral UInt>
    requires(!std::same_as<UInt, bool>) Value(UInt number) : storage_(static_cast<uint64_t>(number)) {}
    Value(double number) : storage_(number) {}
    Value(std::u16string text) : storage_(std::move(text)) {}
    Value(std::u16string_view text) : storage_(std::u16string(text)) {}
    Value(const char16_t* text) : storage_(std::u16string(text)) {}
    Value(const char*) = delete;  // would silently become a boolean; give UTF-16 text
    Value(AttributedText text);
    Value(Date date) : storage_(date) {}
    Value(Url url) : storage_(std::move(url)) {}
    Value(Data bytes);
    Value(Array array);
    Value(Set set);
    Value(Dictionary dictionary);
    Value(Descriptor descriptor) : storage_(std::move(descriptor)) {}

    [[nodiscard]] Kind kind() const { return static_cast<Kind>(storage_.index()); }
    [[nodiscard]] bool isNull() const { return kind() == Kind::null; }
    // Booleans, signed and unsigned integers and reals.
    [[nodiscard]] bool isNumber() const;

    // The content when the value is of that kind, nullptr otherwise. T is one of bool, int64_t,
    // uint64_t, double, std::u16string, AttributedText, Date, Url, Data, Array, Set, Dictionary,
    // Descriptor.
    template <class T>
    [[nodiscard]] const T* getIf() const;

    // The array the value holds, moved out when no other value shares it (else copied), leaving
    // the value null; std::nullopt, and the value as it was, for any other kind.
    [[nodiscard]] std::optional<Array> takeArray() &&;

    // A number's value as a 32-bit integer (bool: 0 or 1; reals truncated toward zero, NaN 0,
    // out of range saturated; larger integers keep their low 32 bits); std::nullopt when no number.
    [[nodiscard]] std::optional<int32_t> intValue() const;

    friend bool operator==(const Value& a, const Value& b);

    // A hash that equal values share, from the kind and the whole content (descriptors: their
    // type only). A payload's hash is worked out once, the first time it is asked for, and kept
    // with it: hashing a container reads its members' kept hashes, so hashing a value costs its
    // size once, however deep sets and dictionary keys nest in it.
    [[nodiscard]] size_t hash() const;

private:
    friend bool operator==(const Set&, const Set&);
    friend bool operator==(const Dictionary&, const Dictionary&);
    // Compares the pairs and everything nested in them with a work list.
    static bool deepEqual(std::vector<std::pair<const Value*, const Value*>> pending);
    // A shared payload with its content's hash, 0 until it is first asked for. Copies of a value
    // may be hashed on several threads at once; each works out the same hash, so the first store
    // wins nothing but time.
    template <class T>
    struct Payload {
        explicit Payload(T held) : content(std::move(held)) {}
        T content;
        mutable std::atomic<size_t> hash{0};
    };
    template <class T>
    using Shared = std::shared_ptr<const Payload<T>>;
    // Where a payload keeps its hash; nullptr for the kinds held directly.
    [[nodiscard]] std::atomic<size_t>* keptHash() const;
    // The hash of a kind held directly, or of a payload whose members' hashes are all kept (and
    // then kept with it).
    size_t hashOfContent() const;
    // The alternatives' order is the order of Kind.
    using Storage = std::variant<Null, bool, int64_t, uint64_t, double, std::u16string, Shared<AttributedText>, Date,
                                 Url, Shared<Data>, Shared<Array>, Shared<Set>, Shared<Dictionary>, Descriptor>;
    Storage storage_;
};

// Set and Dictionary need the complete Value for these.
inline const std::vector<Value>& Set::members() const { return members_; }
inline size_t Set::size() const { return members_.size(); }
inline const std::vector<Dictionary::Entry>& Dictionary::entries() const { return entries_; }
inline size_t Dictionary::size() const { return entries_.size(); }

template <class T>
const T* Value::getIf() const {
    if constexpr (std::is_same_v<T, AttributedText> || std::is_same_v<T, Data> || std::is_same_v<T, Array> ||
                  std::is_same_v<T, Set> || std::is_same_v<T, Dictionary>) {
        const auto* shared = std::get_if<Shared<T>>(&storage_);
        return shared ? &(*shared)->content : nullptr;
    } else {
        return std::get_if<T>(&storage_);
    }
}

}  // namespace halvik::script
