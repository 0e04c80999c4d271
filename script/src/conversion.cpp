// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/script/conversion.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>

namespace halvik::script {

namespace {

// Seconds from 1 January 1904 to 1 January 2001.
constexpr int64_t secondsFrom1904To2001 = 3061152000;

std::u16string widenAscii(std::string_view ascii) { return {ascii.begin(), ascii.end()}; }

// Relies on std::to_chars, so the text never depends on the locale. For a double this is the
// shortest form that reads back as the same number: 1.0 gives "1" and 100000.0 gives "1e+05". The
// longest 64-bit integer or shortest-form double takes well under 64 characters, which is why `ec`
// is left unread.
template <class Number>
std::u16string formatNumber(Number number) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number);
    return widenAscii(std::string_view(buffer, static_cast<size_t>(end - buffer)));
}

bool isContainer(const Value& value) { return value.getIf<Array>() || value.getIf<Set>() || value.getIf<Dictionary>(); }

// Every kind but arrays, sets and dictionaries.
Descriptor leafDescriptor(const Value& value) {
    // The default case yields the null descriptor and is meant for null. Containers would land
    // there too and lose their content, so callers test isContainer first.
    switch (value.kind()) {
        case Value::Kind::descriptor: return *value.getIf<Descriptor>();
        case Value::Kind::text: return Descriptor::text(*value.getIf<std::u16string>());
        case Value::Kind::url: return Descriptor::text(value.getIf<Url>()->absoluteString);
        case Value::Kind::date: return Descriptor::longDateTime(longDateTimeFromDate(*value.getIf<Date>()));
        case Value::Kind::attributedText: return Descriptor::text(value.getIf<AttributedText>()->string);
        case Value::Kind::data: return Descriptor::text(dataDescription(*value.getIf<Data>()));
        case Value::Kind::boolean:
        case Value::Kind::integer:
        case Value::Kind::unsignedInteger:
        case Value::Kind::real: return Descriptor::text(numberDescription(value));
        default: return {};
    }
}

// One array, set or dictionary being converted, with the place its current member goes to.
struct Frame {
    enum class Slot { element, keyword, userField };

    // `result` reads `dictionary`, which works because members are initialised in declaration
    // order; keep `dictionary` declared before `result`.
    explicit Frame(const Value& value)
        : members(value.getIf<Array>()),
          dictionary(value.getIf<Dictionary>()),
          result(dictionary ? Descriptor::record() : Descriptor::list()) {
        // A set keeps its members in the same vector type as an array, so both share one path and
        // become lists. `members` stays nullptr for a dictionary alone, and nextMember tells the
        // two cases apart by that.
        if (const auto* set = value.getIf<Set>()) members = &set->members();
    }

    // The next member to convert, or nullptr when all are done. Text keys go into the
    // user-field list first; keys of other kinds are skipped with their values.
    const Value* nextMember() {
        // Each return of a member also records in `slot` where its descriptor belongs. The caller
        // must therefore place that member before asking for the next one.
        if (members) {
            if (next == members->size()) return nullptr;
            slot = Slot::element;
            return &(*members)[next++];
        }
        while (next < dictionary->size()) {
            const auto& [key, value] = dictionary->entries()[next++];
            // intValue accepts any number, so true and 1.9 both become keyword 1. Keys that differ
            // in the dictionary can meet on one keyword; the later entry then replaces the earlier
            // one's value.
            if (const auto number = key.intValue()) {
                slot = Slot::keyword;
                keyword = static_cast<FourCharCode>(*number);
                return &value;
            }
            if (const auto* text = key.getIf<std::u16string>()) {
                slot = Slot::userField;
                // `userFields` starts as the null descriptor, so the list is made here on the
                // first text key. The key goes in now and place() adds its value right after it:
                // {"a": 1, "b": 2} yields the list "a", "1", "b", "2".
                if (!userFields.isList()) userFields = Descriptor::list();
                userFields.appendDescriptor(Descriptor::text(*text));
                return &value;
            }
        }
        return nullptr;
    }

    void place(Descriptor member) {
        switch (slot) {
            case Slot::element: result.appendDescriptor(std::move(member)); break;
            case Slot::keyword: result.setDescriptor(std::move(member), keyword); break;
            case Slot::userField: userFields.appendDescriptor(std::move(member)); break;
        }
    }

    Descriptor finish() {
        // Set last, so the user-field list replaces a member whose numeric key happened to equal
        // keyUserFields. Arrays, sets and dictionaries without text keys still have the null
        // descriptor here, which counts 0 items. Call once: both descriptors are moved out.
        if (userFields.numberOfItems() != 0) result.setDescriptor(std::move(userFields), keyUserFields);
        return std::move(result);
    }

    // Points into the value being converted, which must outlive the frame and stay unchanged.
    const std::vector<Value>* members;
    const Dictionary* dictionary;
    size_t next = 0;
    Descriptor result;
    Descriptor userFields;  // made at the first text key
    Slot slot = Slot::element;
    FourCharCode keyword = 0;
};

}  // namespace

// Converts depth first with an explicit stack, so deep nesting uses heap and not call stack. For
// [1, [2]] the outer frame places "1", the inner array gets a frame of its own and places "2",
// then the finished inner list is placed in the outer one.
Descriptor appleEventDescriptor(const Value& value) {
    if (!isContainer(value)) return leafDescriptor(value);
    std::vector<Frame> stack;
    stack.emplace_back(value);
    while (true) {
        if (const Value* member = stack.back().nextMember()) {
            if (isContainer(*member)) {
                // Growing the stack may move the frames, but `member` points into the source value
                // and stays valid. The parent's `slot` keeps the destination until the nested
                // container is finished.
                stack.emplace_back(*member);
            } else {
                stack.back().place(leafDescriptor(*member));
            }
            continue;
        }
        Descriptor finished = stack.back().finish();
        stack.pop_back();
        if (stack.empty()) return finished;
        stack.back().place(std::move(finished));
    }
}

int64_t longDateTimeFromDate(Date date) {
    // Far beyond any calendar: keeps the arithmetic below from overflowing.
    constexpr double limit = 1e15;
    const double since2001 = date.timeIntervalSinceReferenceDate;
    // Rounds down so that times before 2001 fall in the right second: -0.5 becomes -1, where a
    // plain cast would give 0. NaN is tested first because converting it to an integer is
    // undefined; it counts as the reference date itself.
    const auto seconds =
        std::isnan(since2001) ? 0 : static_cast<int64_t>(std::floor(std::clamp(since2001, -limit, limit)));
    const time_t unixTime = static_cast<time_t>(seconds + static_cast<int64_t>(Date::unixEpochOffset));
    struct tm local {};
    // The offset is the one in force at that instant, daylight saving included, so the result
    // counts local and not UTC seconds. One hour east of UTC, date 0 gives 0 + 3061152000 + 3600 =
    // 3061155600. If localtime_r fails, the offset is 0.
    const long offset = localtime_r(&unixTime, &local) ? local.tm_gmtoff : 0;
    return seconds + secondsFrom1904To2001 + offset;
}

std::u16string numberDescription(const Value& number) {
    if (const auto* flag = number.getIf<bool>()) return *flag ? u"1" : u"0";
    if (const auto* integer = number.getIf<int64_t>()) return formatNumber(*integer);
    if (const auto* unsignedInteger = number.getIf<uint64_t>()) return formatNumber(*unsignedInteger);
    if (const auto* real = number.getIf<double>()) {
        // Handled before std::to_chars, which may write a sign for a negative NaN; here each NaN
        // reads "nan".
        if (std::isnan(*real)) return u"nan";
        if (std::isinf(*real)) return *real > 0 ? u"inf" : u"-inf";
        return formatNumber(*real);
    }
    return {};
}

std::u16string dataDescription(const Data& bytes) {
    static constexpr char16_t hex[] = u"0123456789abcdef";
    std::u16string text;
    // Two brackets, two digits a byte and at most one space per four bytes. Five bytes need 2 + 10
    // + 1 = 13 characters, as in "<01020304 05>".
    text.reserve(2 + bytes.size() * 2 + bytes.size() / 4);
    text += u'<';
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0 && i % 4 == 0) text += u' ';
        text += hex[bytes[i] >> 4];
        text += hex[bytes[i] & 0xF];
    }
    text += u'>';
    return text;
}

}  // namespace halvik::script
