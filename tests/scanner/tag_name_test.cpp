// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Packing and comparing tag names: a block at a time inside the text, a letter at a time near its end.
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

// Names are written alike only code unit for code unit: in the same case, of the same length;
// within a block of text and near its end.
TEST(TagName, WrittenAlikeOnlyCodeUnitForCodeUnit) {
    struct Row {
        std::u16string a, b;
        bool alike;
    };
    const Row rows[] = {
        {u"div", u"div", true},
        {u"DIV", u"DIV", true},
        {u"DIV", u"div", false},
        {u"dIv", u"div", false},
        {u"abcdefgh", u"abcdefgh", true},  // a whole block
        {u"abcdefgh", u"abcdefgX", false},
        {u"abcdefghijklmnopq", u"abcdefghijklmnopq", true},
        {u"abcdefghijklmnopq", u"abcdefghijklmnopQ", false},
        {u"di\u8076", u"div", false},
        {u"div", u"di", false},
        {u"p", u"pre", false},
        {std::u16string(u"\0\0\0", 3), std::u16string(u"\0\0\0", 3), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.a.begin(), row.a.end()) + " " + std::string(row.b.begin(), row.b.end()));
        const auto lengthA = static_cast<uint32_t>(row.a.size()), lengthB = static_cast<uint32_t>(row.b.size());
        const std::u16string inside = u"<" + row.a + u"></" + row.b + u">" + std::u16string(40, u'Z');
        EXPECT_EQ(isWrittenAlike(inside.data(), inside.size(), Range{1, lengthA}, Range{lengthA + 4, lengthB}),
                  row.alike);
        const std::u16string atEnd = u"<" + row.a + u"></" + row.b;
        EXPECT_EQ(isWrittenAlike(atEnd.data(), atEnd.size(), Range{1, lengthA}, Range{lengthA + 4, lengthB}),
                  row.alike);
    }
}

}  // namespace
}  // namespace halvik::scanner
