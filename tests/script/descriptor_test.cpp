// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/script/descriptor.h"
#include "script_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace halvik::script {
namespace {

// Checks the Descriptor value type without a Lua state: how four-character codes pack into
// integers, how lists and records take edits, how events keep attributes apart from parameters,
// and when two descriptors are equal or share contents. Each test builds its own descriptors, so
// the order of the tests does not matter. The helper flattens a list into strings, with "?" for an
// element that has no string value, so that one comparison covers both order and content.
std::vector<std::u16string> texts(const Descriptor& list) {
    std::vector<std::u16string> result;
    for (const auto& element : list.elements()) result.emplace_back(element.stringValue().value_or(u"?"));
    return result;
}

// The first character lands in the top byte: 'l' 0x6C, 'd' 0x64, 't' 0x74 and the trailing space
// 0x20 give 0x6C647420. The named constants are compared with plain numbers, so a packing mistake
// cannot cancel out on both sides.
TEST(FourCharCode, MostSignificantByteFirst) {
    EXPECT_EQ(fourCharCode("ldt "), 0x6C647420u);
    EXPECT_EQ(fourCharCode("usrf"), 0x75737266u);
    EXPECT_EQ(fourCharCode("----"), 0x2D2D2D2Du);
    EXPECT_EQ(keySubroutineName, 0x736E616Du);
    EXPECT_EQ(eventClassScript, 0x61736372u);
    EXPECT_EQ(eventIDSubroutineCall, 0x70736272u);
    EXPECT_EQ(typeKernelProcessID, 0x6B706964u);
    EXPECT_EQ(fourCharString(0x6C647420u), "ldt ");
}

TEST(Descriptor, ListPositionsAreOneBased) {
    struct Row {
        std::vector<uint32_t> positions;  // inserting "0", "1", ... at these positions
        std::vector<std::u16string> expected;
    };
    // A position names the place the new element takes: with "0" and "1" in the list, inserting
    // "2" at 2 pushes "1" to place 3. Positions past the end leave no gap, so 99 acts like 3.
    const Row rows[] = {
        {{0}, {u"0"}},                    // 0 into an empty list: the one element
        {{1}, {u"0"}},                    // 1 into an empty list
        {{0, 0, 0}, {u"0", u"1", u"2"}},  // 0 appends
        {{0, 0, 1}, {u"2", u"0", u"1"}},  // 1 is the front
        {{0, 0, 2}, {u"0", u"2", u"1"}},
        {{0, 0, 3}, {u"0", u"1", u"2"}},  // one past the end appends
        {{0, 0, 99}, {u"0", u"1", u"2"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.positions));
        Descriptor list = Descriptor::list();
        for (size_t i = 0; i < row.positions.size(); ++i) {
            // The text is one character counted up from '0', so a row with more than ten positions
            // would run past '9' into ':'.
            list.insertDescriptor(Descriptor::text(std::u16string(1, static_cast<char16_t>(u'0' + i))),
                                  row.positions[i]);
        }
        EXPECT_EQ(texts(list), row.expected);
        EXPECT_EQ(list.numberOfItems(), row.expected.size());
    }
    const Descriptor list = Descriptor::list({Descriptor::text(u"a"), Descriptor::text(u"b")});
    // Reading treats 0 differently from inserting: it names no element and gives a null pointer,
    // as does 3 in a list of two.
    EXPECT_EQ(list.descriptorAtIndex(0), nullptr);
    EXPECT_EQ(list.descriptorAtIndex(1)->stringValue(), u"a");
    EXPECT_EQ(list.descriptorAtIndex(2)->stringValue(), u"b");
    EXPECT_EQ(list.descriptorAtIndex(3), nullptr);
}

TEST(Descriptor, RecordKeepsInsertionOrderAndReplacesInPlace) {
    Descriptor record = Descriptor::record();
    record.setDescriptor(Descriptor::text(u"1"), fourCharCode("zzzz"));
    record.setDescriptor(Descriptor::text(u"2"), fourCharCode("aaaa"));
    // Setting "zzzz" again overwrites the value in its existing slot. The field stays first and
    // the count stays 2, and the fields are not sorted by keyword.
    record.setDescriptor(Descriptor::text(u"3"), fourCharCode("zzzz"));
    ASSERT_EQ(record.fields().size(), 2u);
    EXPECT_EQ(record.fields()[0].first, fourCharCode("zzzz"));
    EXPECT_EQ(record.fields()[0].second.stringValue(), u"3");
    EXPECT_EQ(record.fields()[1].first, fourCharCode("aaaa"));
    EXPECT_EQ(record.descriptorForKeyword(fourCharCode("aaaa"))->stringValue(), u"2");
    EXPECT_EQ(record.descriptorForKeyword(fourCharCode("none")), nullptr);
}

// An edit meant for another kind is silently ignored, and a read gives the empty answer of its
// return type: zero items, no value, a null pointer or a null descriptor.
TEST(Descriptor, OperationsOfOtherKindsDoNothing) {
    Descriptor text = Descriptor::text(u"t");
    text.insertDescriptor(Descriptor::null(), 0);
    text.setDescriptor(Descriptor::null(), keyUserFields);
    EXPECT_EQ(text, Descriptor::text(u"t"));
    EXPECT_EQ(text.numberOfItems(), 0u);
    EXPECT_EQ(Descriptor::list().stringValue(), std::nullopt);
    EXPECT_EQ(Descriptor::record().descriptorAtIndex(1), nullptr);
    EXPECT_TRUE(Descriptor().isNull());
    EXPECT_TRUE(text.target().isNull());
}

TEST(Descriptor, LongDateTimeIsEightBytesInMachineOrder) {
    // Negative and too large for 32 bits, so a lost sign or a truncated value would show.
    const int64_t seconds = -1234567890123;
    const Descriptor date = Descriptor::longDateTime(seconds);
    EXPECT_EQ(date.descriptorType(), typeLongDateTime);
    ASSERT_EQ(date.data().size(), 8u);
    int64_t stored = 0;
    std::memcpy(&stored, date.data().data(), 8);
    EXPECT_EQ(stored, seconds);
    EXPECT_EQ(date.longDateTimeValue(), seconds);
    // The type alone does not make a date: four bytes under the date type give no value instead of
    // a partial read.
    const std::byte four[4]{};
    EXPECT_EQ(Descriptor::withBytes(typeLongDateTime, four).longDateTimeValue(), std::nullopt);
}

TEST(Descriptor, AnyTypeOverBytes) {
    const char bytes[] = "\x01\x02\x03";
    // The explicit length keeps out the zero that ends the literal, which makes the array four
    // bytes long.
    const Descriptor descriptor = Descriptor::withBytes(fourCharCode("abcd"), bytes, 3);
    EXPECT_EQ(descriptor.descriptorType(), fourCharCode("abcd"));
    ASSERT_EQ(descriptor.data().size(), 3u);
    EXPECT_EQ(descriptor.data()[2], std::byte{3});
    EXPECT_NE(descriptor, Descriptor::withBytes(fourCharCode("abce"), bytes, 3));
}

TEST(Descriptor, CopiesAreTheSameObjectUntilEdited) {
    const Descriptor original = Descriptor::list({Descriptor::text(u"a")});
    Descriptor copy = original;
    EXPECT_TRUE(copy.isSameObject(original));
    // The first edit separates the copy from the original, which keeps its single item.
    copy.appendDescriptor(Descriptor::text(u"b"));
    EXPECT_FALSE(copy.isSameObject(original));
    EXPECT_EQ(original.numberOfItems(), 1u);
    EXPECT_EQ(copy.numberOfItems(), 2u);
}

TEST(Descriptor, EventAttributesAndParameters) {
    Descriptor event =
        Descriptor::appleEvent(fourCharCode("abcd"), fourCharCode("efgh"), Descriptor::text(u"target"), -1, 7);
    event.setParamDescriptor(Descriptor::text(u"x"), keyDirectObject);
    event.setParamDescriptor(Descriptor::text(u"y"), keyDirectObject);
    EXPECT_TRUE(event.isAppleEvent());
    EXPECT_EQ(event.eventClass(), fourCharCode("abcd"));
    EXPECT_EQ(event.eventID(), fourCharCode("efgh"));
    EXPECT_EQ(event.target().stringValue(), u"target");
    EXPECT_EQ(event.returnID(), -1);
    EXPECT_EQ(event.transactionID(), 7);
    // The second value for the same keyword replaced the first, and class, ID, target and the two
    // numbers are attributes that are not counted as items.
    EXPECT_EQ(event.numberOfItems(), 1u);
    EXPECT_EQ(event.paramDescriptorForKeyword(keyDirectObject)->stringValue(), u"y");
    EXPECT_EQ(event.descriptorForKeyword(keyDirectObject), nullptr);  // not a record
}

TEST(Descriptor, DeepNestingIsComparedAndDestroyedWithoutRecursion) {
    auto nested = [](int depth) {
        Descriptor descriptor = Descriptor::text(u"core");
        // Each pass adds a list inside a record, so 100,000 passes give 200,000 levels around the
        // core, far more than one call frame per level could be relied on to survive.
        for (int i = 0; i < depth; ++i) {
            Descriptor record = Descriptor::record();
            record.setDescriptor(Descriptor::list({std::move(descriptor)}), keyDirectObject);
            descriptor = std::move(record);
        }
        return descriptor;
    };
    const Descriptor a = nested(100'000);
    const Descriptor b = nested(100'000);
    EXPECT_EQ(a, b);
    // The two values differ only at the core of the shallower one, so the comparison has to
    // descend through all 99,999 passes to find it.
    EXPECT_NE(a, nested(99'999));
}

}  // namespace
}  // namespace halvik::script
