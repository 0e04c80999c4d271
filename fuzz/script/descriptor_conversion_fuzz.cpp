// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Builds a value tree from the bytes (texts, numbers, booleans, dates, URLs, null, data,
// attributed texts, descriptors, and arrays, sets and dictionaries with text, number and other
// keys, nested to a bounded depth) and converts it to a descriptor. The result must be what the
// conversion promises, worked out here by a plain recursive walk: leaves by kind, lists in member
// order, records with number keys as keywords and text keys in one user-field list set last. The
// number and data descriptions and the long date-time are checked against their own promises.
#include "halvik/script/conversion.h"
#include "halvik/script/descriptor.h"
#include "halvik/script/value.h"
#include "text_fuzz_input.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

using namespace halvik::script;
using halvik::fuzz::Input;

constexpr int maximumDepth = 5;

std::u16string text(Input& input) { return input.text(input.byte() % 16); }

Data bytes(Input& input) {
    const std::string raw = input.bytes(input.byte() % 16);
    return Data(raw.begin(), raw.end());
}

Value makeValue(Input& input, int depth);

Value makeKey(Input& input, int depth) {
    switch (input.byte() % 6) {
        case 0: return text(input);
        case 1: return static_cast<int64_t>(input.wideNumber());
        case 2: return input.wideNumber();
        case 3: return std::bit_cast<double>(input.wideNumber());
        case 4: return (input.byte() & 1) != 0;
        default: return makeValue(input, depth);  // skipped unless a number or a text
    }
}

Value makeValue(Input& input, int depth) {
    const uint8_t kind = input.byte() % 14;
    if (kind >= 9 && kind <= 11 && depth >= maximumDepth) return Null{};
    const std::size_t count = kind >= 9 && kind <= 11 ? input.byte() % 6 : 0;
    switch (kind) {
        case 0: return Null{};
        case 1: return (input.byte() & 1) != 0;
        case 2: return static_cast<int64_t>(input.wideNumber());
        case 3: return input.wideNumber();
        case 4: return std::bit_cast<double>(input.wideNumber());
        case 5: return text(input);
        case 6: return Date{std::bit_cast<double>(input.wideNumber())};
        case 7: return Url{text(input)};
        case 8: return bytes(input);
        case 9:
        case 10: {
            Array members;
            for (std::size_t k = 0; k < count; ++k) members.push_back(makeValue(input, depth + 1));
            return kind == 9 ? Value(std::move(members)) : Value(Set(std::move(members)));
        }
        case 11: {
            Dictionary dictionary;
            for (std::size_t k = 0; k < count; ++k) {
                Value key = makeKey(input, depth + 1);
                dictionary.set(std::move(key), makeValue(input, depth + 1));
            }
            return dictionary;
        }
        case 12: return AttributedText{text(input), {{{0, input.byte()}, {.bold = true}}}};
        default: return (input.byte() & 1) != 0 ? Descriptor::text(text(input)) : Descriptor::list();
    }
}

// "<" hex ">", a space after every four bytes.
std::u16string hexDescription(const Data& data) {
    std::u16string description = u"<";
    for (std::size_t k = 0; k < data.size(); ++k) {
        if (k != 0 && k % 4 == 0) description += u' ';
        description += u"0123456789abcdef"[data[k] >> 4];
        description += u"0123456789abcdef"[data[k] & 0xF];
    }
    return description + u">";
}

std::u16string widened(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

// The number descriptions as promised: decimal integers, "1"/"0", and reals that read back as
// the same number.
void checkNumberDescription(const Value& number) {
    const std::u16string description = numberDescription(number);
    if (const auto* flag = number.getIf<bool>()) HALVIK_FUZZ_CHECK(description == (*flag ? u"1" : u"0"));
    if (const auto* integer = number.getIf<int64_t>()) {
        HALVIK_FUZZ_CHECK(description == widened(std::to_string(*integer)));
    }
    if (const auto* integer = number.getIf<uint64_t>()) {
        HALVIK_FUZZ_CHECK(description == widened(std::to_string(*integer)));
    }
    if (const auto* real = number.getIf<double>()) {
        const std::string ascii(description.begin(), description.end());
        const double back = std::strtod(ascii.c_str(), nullptr);
        HALVIK_FUZZ_CHECK(std::isnan(*real) ? ascii == "nan"
                                            : back == *real && std::signbit(back) == std::signbit(*real));
    }
}

// The long date-time as promised: whole seconds since 1904 in local time, so within a day of the
// UTC count (for dates the calendar can hold).
void checkLongDateTime(Date date) {
    const double since2001 = date.timeIntervalSinceReferenceDate;
    if (!(std::fabs(since2001) < 1e12)) return;
    const int64_t offset = longDateTimeFromDate(date) - static_cast<int64_t>(std::floor(since2001)) - 3061152000;
    HALVIK_FUZZ_CHECK(offset >= -86400 && offset <= 86400);
}

Descriptor expected(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::descriptor: return *value.getIf<Descriptor>();
        case Value::Kind::null: return Descriptor::null();
        case Value::Kind::text: return Descriptor::text(*value.getIf<std::u16string>());
        case Value::Kind::url: return Descriptor::text(value.getIf<Url>()->absoluteString);
        case Value::Kind::attributedText: return Descriptor::text(value.getIf<AttributedText>()->string);
        case Value::Kind::data:
            HALVIK_FUZZ_CHECK(dataDescription(*value.getIf<Data>()) == hexDescription(*value.getIf<Data>()));
            return Descriptor::text(hexDescription(*value.getIf<Data>()));
        case Value::Kind::date:
            checkLongDateTime(*value.getIf<Date>());
            return Descriptor::longDateTime(longDateTimeFromDate(*value.getIf<Date>()));
        case Value::Kind::boolean:
        case Value::Kind::integer:
        case Value::Kind::unsignedInteger:
        case Value::Kind::real: checkNumberDescription(value); return Descriptor::text(numberDescription(value));
        case Value::Kind::array:
        case Value::Kind::set: {
            const auto& members = value.getIf<Array>() ? *value.getIf<Array>() : value.getIf<Set>()->members();
            Descriptor list = Descriptor::list();
            for (const Value& member : members) list.appendDescriptor(expected(member));
            return list;
        }
        case Value::Kind::dictionary: {
            Descriptor record = Descriptor::record();
            Descriptor userFields = Descriptor::list();
            for (const auto& [key, member] : value.getIf<Dictionary>()->entries()) {
                if (const auto keyword = key.intValue()) {
                    record.setDescriptor(expected(member), static_cast<FourCharCode>(*keyword));
                } else if (const auto* name = key.getIf<std::u16string>()) {
                    userFields.appendDescriptor(Descriptor::text(*name));
                    userFields.appendDescriptor(expected(member));
                }
            }
            if (userFields.numberOfItems() != 0) record.setDescriptor(userFields, keyUserFields);
            return record;
        }
    }
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A zone with daylight saving time, so that long date-times carry an offset that changes.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input(data, size);
    const Value value = makeValue(input, 0);
    const Descriptor converted = appleEventDescriptor(value);
    HALVIK_FUZZ_CHECK(converted == expected(value));
    if (const auto* descriptor = value.getIf<Descriptor>()) HALVIK_FUZZ_CHECK(converted.isSameObject(*descriptor));
    return 0;
}
