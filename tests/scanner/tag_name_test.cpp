// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Packing tag names: a block at a time inside the text, a letter at a time near its end.
#include <gtest/gtest.h>

#include <string>

#include "host/tag_name.h"

namespace halvik::scanner {
namespace {

TEST(PackedName, PacksPrintableAsciiNamesLowerCasedAndNothingElse) {
    struct Row {
        std::u16string name;
        const char* packedAs;  // nullptr: does not pack
    };
    const Row rows[] = {
        {u"a", "a"},
        {u"DIV", "div"},
        {u"annotation-XML", "annotation-xml"},
        {u"h1", "h1"},
        {u"!~@[`{", "!~@[`{"},                      // the ends of the range; only A-Z change
        {u"abcdefghABCDEFGH", "abcdefghabcdefgh"},  // 16: the longest that packs
        {u"abcdefghABCDEFGHi", nullptr},
        {u"", nullptr},
        {u"a b", nullptr},
        {u"x\x7F", nullptr},
        {u"x\u00C4", nullptr},  // narrows to a byte of its own
        {u"x\u0141", nullptr},  // narrows to 0xFF
        {u"x\u8061", nullptr},  // narrows to 0
        {u"x\uFF41", nullptr},
        {std::u16string(u"p\0q", 3), nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name.begin(), row.name.end()));
        const PackedName expected =
            row.packedAs ? packedName(row.packedAs, std::char_traits<char>::length(row.packedAs)) : unpacked;
        EXPECT_EQ(expected.isPacked(), row.packedAs != nullptr);
        // Inside a page (followed by more than a block of text) and at its very end.
        const std::u16string inside = u"<" + row.name + u">" + std::u16string(40, u'Z');
        const std::u16string atEnd = u"</" + row.name;
        const Range nameInside{1, static_cast<uint32_t>(row.name.size())};
        const Range nameAtEnd{2, static_cast<uint32_t>(row.name.size())};
        EXPECT_EQ(packedName(inside.data(), inside.size(), nameInside), expected);
        EXPECT_EQ(packedName(atEnd.data(), atEnd.size(), nameAtEnd), expected);
    }
}

TEST(PackedName, TellsApartNamesThatDifferInAnyLetterOrInLength) {
    const std::u16string text = u"abcdefghijklmnop abcdefghijklmnoq abcdefghijklmno " + std::u16string(40, u' ');
    const PackedName full = packedName(text.data(), text.size(), Range{0, 16});
    EXPECT_NE(full, packedName(text.data(), text.size(), Range{17, 16}));
    EXPECT_NE(full, packedName(text.data(), text.size(), Range{34, 15}));
    EXPECT_EQ(packedName(text.data(), text.size(), Range{0, 15}), packedName(text.data(), text.size(), Range{34, 15}));
}

// Only what packs, written in lower case, is written as packed; a unit that narrows to 0 or 0xFF
// never passes for a letter.
TEST(PackedName, IsWrittenAsPackedOnlyInLowerCase) {
    struct Row {
        std::u16string written;
        const char* packedFrom;
        bool writtenAsPacked;
    };
    const Row rows[] = {
        {u"div", "div", true},
        {u"DIV", "div", false},
        {u"dIv", "div", false},
        {u"abcdefghijklmnop", "abcdefghijklmnop", true},
        {u"di\u8076", "div", false},
        {u"di\u0176", "div", false},
        {u"dix", "div", false},
        {u"abcdefghijklmnopq", "abcdefghijklmnopq", false},  // no packed name at all
        {std::u16string(u"\0\0\0", 3), "", false},           // nothing packed: zeros are no name
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.written.begin(), row.written.end()));
        const PackedName packed = packedName(row.packedFrom, std::char_traits<char>::length(row.packedFrom));
        const std::u16string inside = u"</" + row.written + u">" + std::u16string(40, u'Z');
        const std::u16string atEnd = u"</" + row.written;
        const Range name{2, static_cast<uint32_t>(row.written.size())};
        EXPECT_EQ(isWrittenAsPacked(inside.data(), inside.size(), name, packed), row.writtenAsPacked);
        EXPECT_EQ(isWrittenAsPacked(atEnd.data(), atEnd.size(), name, packed), row.writtenAsPacked);
    }
}

}  // namespace
}  // namespace halvik::scanner
