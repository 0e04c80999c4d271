// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Typed event data: the descriptors that carry handler parameters and results between the job
// server and a script (text, null, lists, records, long date-times, typed bytes, events).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvik::script {

// A four-character code: the four characters' byte values, the first in the most significant byte.
using FourCharCode = uint32_t;

// fourCharCode("ldt ") is 0x6C647420. Takes exactly four characters (a shorter text is padded
// with spaces, a longer one cut after four).
[[nodiscard]] constexpr FourCharCode fourCharCode(std::string_view chars) {
    FourCharCode code = 0;
    for (size_t i = 0; i < 4; ++i) {
        const unsigned char c = i < chars.size() ? static_cast<unsigned char>(chars[i]) : ' ';
        code = (code << 8) | c;
    }
    return code;
}

// The four characters of a code ("ldt " for 0x6C647420), bytes as they are.
[[nodiscard]] std::string fourCharString(FourCharCode code);

// Descriptor types.
inline constexpr FourCharCode typeText = fourCharCode("utxt");          // UTF-16 text
inline constexpr FourCharCode typeNull = fourCharCode("null");          // no data
inline constexpr FourCharCode typeList = fourCharCode("list");          // one-based positions
inline constexpr FourCharCode typeRecord = fourCharCode("reco");        // keyword -> descriptor
inline constexpr FourCharCode typeAppleEvent = fourCharCode("aevt");    // an event
inline constexpr FourCharCode typeLongDateTime = fourCharCode("ldt ");  // int64 seconds since 1904
inline constexpr FourCharCode typeSInt64 = fourCharCode("comp");        // int64
inline constexpr FourCharCode typeSInt32 = fourCharCode("long");        // int32
inline constexpr FourCharCode typeSInt16 = fourCharCode("shor");        // int16
inline constexpr FourCharCode typeIEEE64BitFloatingPoint = fourCharCode("doub");
inline constexpr FourCharCode typeIEEE32BitFloatingPoint = fourCharCode("sing");
inline constexpr FourCharCode typeBoolean = fourCharCode("bool");  // one byte, 0 or 1
inline constexpr FourCharCode typeTrue = fourCharCode("true");     // no data
inline constexpr FourCharCode typeFalse = fourCharCode("fals");    // no data
inline constexpr FourCharCode typeKernelProcessID = fourCharCode("kpid");

// Keywords.
inline constexpr FourCharCode keyUserFields = fourCharCode("usrf");      // list: name, value, ...
inline constexpr FourCharCode keySubroutineName = fourCharCode("snam");  // handler name (text)
inline constexpr FourCharCode keyDirectObject = fourCharCode("----");    // the direct parameter

// The subroutine-call event.
inline constexpr FourCharCode eventClassScript = fourCharCode("ascr");
inline constexpr FourCharCode eventIDSubroutineCall = fourCharCode("psbr");
inline constexpr int16_t autoGenerateReturnID = -1;
inline constexpr int32_t anyTransactionID = 0;

namespace detail {
struct DescriptorPayload;
struct DescriptorAccess;
}  // namespace detail

// One descriptor. A value type: copies share one immutable payload (copying is a reference
// count), and editing a shared descriptor first gives the edited one a payload of its own.
// Every kind keeps its content in its own form: text as UTF-16, lists and records as vectors of
// descriptors, events as their attributes plus a parameter record, any other type as bytes.
// Nesting of any depth is safe to build, copy, compare and destroy.
class Descriptor {
public:
    // The null descriptor.
    Descriptor();

    [[nodiscard]] static Descriptor null() { return {}; }
    [[nodiscard]] static Descriptor text(std::u16string string);
    // An empty list; fill it with insertDescriptor or appendDescriptor.
    [[nodiscard]] static Descriptor list();
    [[nodiscard]] static Descriptor list(std::vector<Descriptor> elements);
    // An empty record; fill it with setDescriptor.
    [[nodiscard]] static Descriptor record();
    using Field = std::pair<FourCharCode, Descriptor>;
    // A record of these fields in this order; the keywords must be distinct (a lookup finds the
    // first of equal ones).
    [[nodiscard]] static Descriptor record(std::vector<Field> fields);
    // Type 'ldt ' over the 8 bytes of `secondsSince1904` in the machine's byte order.
    [[nodiscard]] static Descriptor longDateTime(int64_t secondsSince1904);
    // A descriptor of any type over a copy of the bytes. The types with a form of their own
    // ('utxt', 'list', 'reco', 'aevt') are kept as bytes too: they are not parsed.
    [[nodiscard]] static Descriptor withBytes(FourCharCode type, std::span<const std::byte> bytes);
    [[nodiscard]] static Descriptor withBytes(FourCharCode type, const void* bytes, size_t length);
    // Typed numbers: 'comp' (int64), 'doub' (double), 'bool' (one byte), in machine byte order.
    [[nodiscard]] static Descriptor integer(int64_t value);
    [[nodiscard]] static Descriptor real(double value);
    [[nodiscard]] static Descriptor boolean(bool value);
    // An event without parameters.
    [[nodiscard]] static Descriptor appleEvent(FourCharCode eventClass, FourCharCode eventID, Descriptor target,
                                               int16_t returnID, int32_t transactionID);

    [[nodiscard]] FourCharCode descriptorType() const;
    [[nodiscard]] bool isNull() const { return descriptorType() == typeNull; }
    [[nodiscard]] bool isList() const { return descriptorType() == typeList; }
    [[nodiscard]] bool isRecord() const { return descriptorType() == typeRecord; }
    [[nodiscard]] bool isAppleEvent() const { return descriptorType() == typeAppleEvent; }

    // The text of a text descriptor; std::nullopt for every other type (no coercion).
    [[nodiscard]] std::optional<std::u16string_view> stringValue() const;
    // The bytes of a descriptor made over bytes ('ldt ', 'kpid', 'comp', ...); empty for text,
    // null, lists, records and events.
    [[nodiscard]] std::span<const std::byte> data() const;
    // The seconds of an 'ldt ' descriptor with 8 bytes; std::nullopt otherwise.
    [[nodiscard]] std::optional<int64_t> longDateTimeValue() const;

    // Lists: the number of elements (of a record: its fields; of an event: its parameters;
    // 0 for everything else) and the element at a one-based position (nullptr when out of range
    // or not a list).
    [[nodiscard]] uint32_t numberOfItems() const;
    [[nodiscard]] const Descriptor* descriptorAtIndex(uint32_t oneBasedIndex) const;
    [[nodiscard]] std::span<const Descriptor> elements() const;  // empty when not a list
    // Inserts at a one-based position; 0 or a position past the end appends, so inserting at 0
    // into an empty list gives a list of that one element. Does nothing when not a list.
    void insertDescriptor(Descriptor element, uint32_t oneBasedIndex);
    void appendDescriptor(Descriptor element) { insertDescriptor(std::move(element), 0); }

    // Records: a field replaces the one with the same keyword in its place; a new keyword goes
    // after the others, so fields keep their insertion order. Does nothing when not a record.
    void setDescriptor(Descriptor value, FourCharCode keyword);
    // The field's value, or nullptr when the record has no such field or this is no record.
    [[nodiscard]] const Descriptor* descriptorForKeyword(FourCharCode keyword) const;
    [[nodiscard]] std::span<const Field> fields() const;  // record fields; event parameters

    // Events: their attributes (0 / a null target when this is no event) and parameters, which
    // behave like record fields.
    [[nodiscard]] FourCharCode eventClass() const;
    [[nodiscard]] FourCharCode eventID() const;
    [[nodiscard]] const Descriptor& target() const;
    [[nodiscard]] int16_t returnID() const;
    [[nodiscard]] int32_t transactionID() const;
    void setParamDescriptor(Descriptor value, FourCharCode keyword);
    [[nodiscard]] const Descriptor* paramDescriptorForKeyword(FourCharCode keyword) const;

    // True when both are the same object (one payload), as a copy of a descriptor is.
    [[nodiscard]] bool isSameObject(const Descriptor& other) const { return payload_ == other.payload_; }
    // Deep equality of type and content; record fields are compared in order.
    friend bool operator==(const Descriptor& a, const Descriptor& b);

private:
    friend struct detail::DescriptorAccess;
    explicit Descriptor(std::shared_ptr<detail::DescriptorPayload> payload);
    detail::DescriptorPayload& mutablePayload();

    std::shared_ptr<detail::DescriptorPayload> payload_;
};

}  // namespace halvik::script
