// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/script/conversion.h"
#include "script_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>

namespace halvik::script {
namespace {

// Sets the local time zone for one test (POSIX TZ strings need no zone files).
class LocalTimeZone {
public:
    explicit LocalTimeZone(const char* zone) {
        // Copied into a string before setenv runs, because the pointer from getenv may not survive
        // a change to the variable.
        if (const char* old = std::getenv("TZ")) previous_ = old;
        setenv("TZ", zone, 1);
        // Makes the C library take up the new TZ value; the destructor needs the same call after
        // restoring the old one.
        tzset();
    }
    ~LocalTimeZone() {
        if (previous_) {
            setenv("TZ", previous_->c_str(), 1);
        } else {
            // A variable that was not set must be removed again, since an empty TZ is not the same
            // as none.
            unsetenv("TZ");
        }
        tzset();
    }

private:
    // Empty when TZ was not set before.
    std::optional<std::string> previous_;
};

TEST(AppleEventDescriptor, SimpleKinds) {
    struct Row {
        const char* name;
        Value value;
        Descriptor expected;
    };
    // Scalars other than null become text: numbers in their shortest form, booleans as 1 or 0, and
    // data as hex in groups of four bytes, so the five bytes of "Hello" give "<48656c6c 6f>".
    // Empty collections keep their kind, a list or a record.
    const Row rows[] = {
        {"text", Value(u"héllo"), Descriptor::text(u"héllo")},
        {"empty text", Value(u""), Descriptor::text(u"")},
        {"url: its absolute form", Value(Url{u"file:///tmp/a%20b"}), Descriptor::text(u"file:///tmp/a%20b")},
        {"null", Value(Null{}), Descriptor::null()},
        {"integer", Value(-42), Descriptor::text(u"-42")},
        {"large unsigned", Value(std::numeric_limits<uint64_t>::max()), Descriptor::text(u"18446744073709551615")},
        {"true", Value(true), Descriptor::text(u"1")},
        {"false", Value(false), Descriptor::text(u"0")},
        {"real, shortest form", Value(0.1), Descriptor::text(u"0.1")},
        {"whole real", Value(3.0), Descriptor::text(u"3")},
        {"large real", Value(1e100), Descriptor::text(u"1e+100")},
        {"negative zero", Value(-0.0), Descriptor::text(u"-0")},
        {"infinity", Value(std::numeric_limits<double>::infinity()), Descriptor::text(u"inf")},
        {"nan", Value(std::numeric_limits<double>::quiet_NaN()), Descriptor::text(u"nan")},
        {"data", Value(Data{'H', 'e', 'l', 'l', 'o'}), Descriptor::text(u"<48656c6c 6f>")},
        {"empty data", Value(Data{}), Descriptor::text(u"<>")},
        {"attributed text: its characters", Value(AttributedText{u"bold", {{{0, 4}, {.bold = true}}}}),
         Descriptor::text(u"bold")},
        {"empty array", Value(Array{}), Descriptor::list()},
        {"empty set", Value(Set{}), Descriptor::list()},
        {"empty dictionary: no usrf", Value(Dictionary{}), Descriptor::record()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(appleEventDescriptor(row.value), row.expected);
    }
}

// A descriptor inside a value has to pass through as it is. Comparing by identity catches a copy
// that would still compare equal.
TEST(AppleEventDescriptor, DescriptorIsTheSameObject) {
    const Descriptor descriptor = Descriptor::list({Descriptor::text(u"a")});
    const Descriptor once = appleEventDescriptor(Value(descriptor));
    EXPECT_TRUE(once.isSameObject(descriptor));
    EXPECT_TRUE(appleEventDescriptor(Value(once)).isSameObject(descriptor));
}

TEST(AppleEventDescriptor, CollectionsBecomeLists) {
    const Value array(Array{u"text", Null{}, Array{u"inner"}});
    const Descriptor list = appleEventDescriptor(array);
    ASSERT_TRUE(list.isList());
    // Stops the test here if the count is wrong, because the lines below dereference the items.
    // Positions start at 1.
    ASSERT_EQ(list.numberOfItems(), 3u);
    EXPECT_EQ(*list.descriptorAtIndex(1), Descriptor::text(u"text"));
    EXPECT_TRUE(list.descriptorAtIndex(2)->isNull());
    EXPECT_EQ(*list.descriptorAtIndex(3), Descriptor::list({Descriptor::text(u"inner")}));

    // The items are expected in the order given, c, a, b, and not sorted.
    const Descriptor set = appleEventDescriptor(Value(Set({u"c", u"a", u"b"})));
    EXPECT_EQ(set, Descriptor::list({Descriptor::text(u"c"), Descriptor::text(u"a"), Descriptor::text(u"b")}));
}

// Number keys become fields of their own, while all text keys share one field, keyUserFields,
// whose list alternates keys and values.
TEST(AppleEventDescriptor, DictionaryBecomesRecord) {
    struct Row {
        const char* name;
        Dictionary dictionary;
        std::vector<Descriptor::Field> expected;
    };
    const auto text = [](std::u16string s) { return Descriptor::text(std::move(s)); };
    // Number keys are cut to 32-bit integers: 2.7 gives 2, true gives 1 and 0x100000003 gives 3.
    // Keys that are neither text nor number are left out together with their values. When a number
    // key equals keyUserFields, its value gives way to the list of text keys.
    const Row rows[] = {
        {"text keys: only usrf, key value key value in key order",
         Dictionary({{u"name", u"a"}, {u"size", 12}}),
         {{keyUserFields, Descriptor::list({text(u"name"), text(u"a"), text(u"size"), text(u"12")})}}},
        {"only a number key",
         Dictionary({{int64_t{fourCharCode("abcd")}, u"x"}}),
         {{fourCharCode("abcd"), text(u"x")}}},
        {"other keys are dropped", Dictionary({{Null{}, u"x"}, {Date{0}, u"y"}, {7, u"z"}}), {{7, text(u"z")}}},
        {"number keys by intValue",
         Dictionary({{2.7, u"a"}, {true, u"b"}, {uint64_t{0x1'0000'0003}, u"c"}}),
         {{2, text(u"a")}, {1, text(u"b")}, {3, text(u"c")}}},
        {"usrf after the number keys replaces a number key usrf",
         Dictionary({{u"k", u"v"}, {int64_t{keyUserFields}, u"n"}, {5, u"f"}}),
         {{keyUserFields, Descriptor::list({text(u"k"), text(u"v")})}, {5, text(u"f")}}},
        {"values converted recursively",
         Dictionary({{u"list", Array{1, Dictionary({{u"x", Null{}}})}}}),
         {{keyUserFields,
           Descriptor::list(
               {text(u"list"),
                Descriptor::list(
                    {text(u"1"),
                     Descriptor::record({{keyUserFields, Descriptor::list({text(u"x"), Descriptor::null()})}})})})}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(appleEventDescriptor(Value(row.dictionary)), Descriptor::record(row.expected));
    }
}

// The expected value is the seconds since 2001 rounded down, plus 3061152000 for the 35430 days
// from 1904 to 2001, plus the zone's offset from UTC at that date.
TEST(LongDateTime, ShiftsTo1904InLocalTime) {
    struct Row {
        const char* zone;
        double since2001;
        int64_t expected;
    };
    // POSIX zone strings count westwards, so "XXX-1" lies east of UTC and adds 3600. On 1 July
    // summer time adds a second hour to CET, hence 7200. Rounding goes down and not towards zero,
    // so -0.5 loses a full second. NaN counts as 0.
    const Row rows[] = {
        {"UTC0", 0, 3061152000},
        {"UTC0", -0.5, 3061151999},  // fractions are rounded down
        {"UTC0", 1.9, 3061152001},
        {"UTC0", -3061152000.0, 0},       // 1 January 1904
        {"XXX-1", 0, 3061152000 + 3600},  // one hour east of UTC
        {"XXX+5", 0, 3061152000 - 5 * 3600},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 86400.0 * 181, 3061152000 + 86400 * 181 + 7200},  // 1 July 2001: summer time
        {"UTC0", std::numeric_limits<double>::quiet_NaN(), 3061152000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.zone) + " " + std::to_string(row.since2001));
        // Has to be in place before the conversions below; it is undone at the end of each pass,
        // so no row sees the zone of another.
        LocalTimeZone zone(row.zone);
        EXPECT_EQ(longDateTimeFromDate(Date{row.since2001}), row.expected);
        const Descriptor descriptor = appleEventDescriptor(Value(Date{row.since2001}));
        EXPECT_EQ(descriptor.descriptorType(), typeLongDateTime);
        EXPECT_EQ(descriptor.longDateTimeValue(), row.expected);
    }
    // 978307200 is the Unix time of 1 January 2001, 00:00 UTC, the zero point of Date.
    EXPECT_EQ(Date::fromUnixTime(978307200).timeIntervalSinceReferenceDate, 0);
}

// A conversion that called itself for each level would exhaust the stack at this depth. Value and
// descriptor are also destroyed at the end of the test, so their cleanup has to cope with the same
// nesting.
TEST(AppleEventDescriptor, DeepNestingConvertsWithoutRecursion) {
    const int depth = 200'000;
    Value value(u"core");
    for (int i = 0; i < depth; ++i) {
        // Even steps wrap the value in a dictionary and odd steps in an array, so both kinds of
        // container are crossed by turns.
        value = (i % 2) ? Value(Array{std::move(value)}) : Value(Dictionary({{u"k", std::move(value)}}));
    }
    Descriptor descriptor = appleEventDescriptor(value);
    int levels = 0;
    const Descriptor* at = &descriptor;
    while (!at->stringValue()) {
        // An array holds its only element at position 1. A dictionary's text key gives the list
        // "k", value under keyUserFields, so the way inwards is position 2.
        at = at->isList() ? at->descriptorAtIndex(1) : at->descriptorForKeyword(keyUserFields)->descriptorAtIndex(2);
        // Must come before the loop condition uses the pointer again.
        ASSERT_NE(at, nullptr);
        ++levels;
    }
    // Each wrapping step has to leave exactly one level, with none merged or lost.
    EXPECT_EQ(levels, depth);
    EXPECT_EQ(at->stringValue(), u"core");
}

}  // namespace
}  // namespace halvik::script
