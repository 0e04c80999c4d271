// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "base/ascii.h"

#include <gtest/gtest.h>

#include <string_view>

namespace halvik {
namespace {

using namespace std::string_view_literals;

// Each row holds for the unit as char16_t and, up to 0xFF, as char (signed here: above 0x7F it is
// negative) and as an int. Units beyond ASCII whose low bits spell an ASCII letter or digit must
// not pass for one.
TEST(AsciiClasses, OverEveryUnitType) {
    struct Row {
        char16_t unit;
        bool letter, digit, upper, space;
        int hexValue;
        char16_t lowercased, uppercased;
    };
    constexpr Row rows[] = {
        {u'a', true, false, false, false, 10, u'a', u'A'},
        {u'f', true, false, false, false, 15, u'f', u'F'},
        {u'g', true, false, false, false, -1, u'g', u'G'},
        {u'z', true, false, false, false, -1, u'z', u'Z'},
        {u'A', true, false, true, false, 10, u'a', u'A'},
        {u'F', true, false, true, false, 15, u'f', u'F'},
        {u'Z', true, false, true, false, -1, u'z', u'Z'},
        {u'0', false, true, false, false, 0, u'0', u'0'},
        {u'9', false, true, false, false, 9, u'9', u'9'},
        // The neighbours of each range.
        {u'@', false, false, false, false, -1, u'@', u'@'},
        {u'[', false, false, false, false, -1, u'[', u'['},
        {u'`', false, false, false, false, -1, u'`', u'`'},
        {u'{', false, false, false, false, -1, u'{', u'{'},
        {u'/', false, false, false, false, -1, u'/', u'/'},
        {u':', false, false, false, false, -1, u':', u':'},
        // White space is tab, LF, FF, CR and space; VT and NUL are not.
        {u'\t', false, false, false, true, -1, u'\t', u'\t'},
        {u'\n', false, false, false, true, -1, u'\n', u'\n'},
        {u'\f', false, false, false, true, -1, u'\f', u'\f'},
        {u'\r', false, false, false, true, -1, u'\r', u'\r'},
        {u' ', false, false, false, true, -1, u' ', u' '},
        {u'\v', false, false, false, false, -1, u'\v', u'\v'},
        {u'\0', false, false, false, false, -1, u'\0', u'\0'},
        {u'!', false, false, false, false, -1, u'!', u'!'},
        {u'\x7F', false, false, false, false, -1, u'\x7F', u'\x7F'},
        // Beyond ASCII: bytes that are negative as char, letters of other scripts, and units
        // whose low byte is an ASCII letter, digit or space.
        {u'\u00C1', false, false, false, false, -1, u'\u00C1', u'\u00C1'},
        {u'\u00E1', false, false, false, false, -1, u'\u00E1', u'\u00E1'},
        {u'\u00A0', false, false, false, false, -1, u'\u00A0', u'\u00A0'},
        {u'\u00B0', false, false, false, false, -1, u'\u00B0', u'\u00B0'},
        {u'\u0141', false, false, false, false, -1, u'\u0141', u'\u0141'},
        {u'\u0161', false, false, false, false, -1, u'\u0161', u'\u0161'},
        {u'\u0130', false, false, false, false, -1, u'\u0130', u'\u0130'},
        {u'\u0120', false, false, false, false, -1, u'\u0120', u'\u0120'},
        {u'\uFF21', false, false, false, false, -1, u'\uFF21', u'\uFF21'},
        {u'\uFF10', false, false, false, false, -1, u'\uFF10', u'\uFF10'},
    };
    const auto check = [](auto unit, const Row& row) {
        using Unit = decltype(unit);
        EXPECT_EQ(ascii::isAscii(unit), row.unit <= 0x7F);
        EXPECT_EQ(ascii::isLetter(unit), row.letter);
        EXPECT_EQ(ascii::isDigit(unit), row.digit);
        EXPECT_EQ(ascii::isLetterOrDigit(unit), row.letter || row.digit);
        EXPECT_EQ(ascii::isUpper(unit), row.upper);
        EXPECT_EQ(ascii::isLower(unit), row.letter && !row.upper);
        EXPECT_EQ(ascii::isSpace(unit), row.space);
        EXPECT_EQ(ascii::hexDigitValue(unit), row.hexValue);
        EXPECT_EQ(ascii::lowercased(unit), static_cast<Unit>(row.lowercased));
        EXPECT_EQ(ascii::uppercased(unit), static_cast<Unit>(row.uppercased));
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<unsigned>(row.unit));
        check(row.unit, row);
        if (row.unit <= 0xFF) {
            check(static_cast<char>(row.unit), row);
            check(static_cast<unsigned char>(row.unit), row);
            check(static_cast<int>(row.unit), row);
        }
    }
}

// -1, which byte readers hold for "no more input", is no character of any class.
TEST(AsciiClasses, EndOfInputIsNothing) {
    EXPECT_FALSE(ascii::isAscii(-1));
    EXPECT_FALSE(ascii::isLetterOrDigit(-1));
    EXPECT_FALSE(ascii::isSpace(-1));
    EXPECT_EQ(ascii::hexDigitValue(-1), -1);
    EXPECT_EQ(ascii::lowercased(-1), -1);
}

TEST(AsciiCaseBlind, ComparesWithSmallLetters) {
    struct Row {
        std::u16string_view text;
        std::size_t at;
        std::string_view lower;
        bool startsWith, equals;
    };
    constexpr Row rows[] = {
        {u"", 0, "", true, true},
        {u"DOCTYPE html", 0, "doctype", true, false},
        {u"DocType", 0, "doctype", true, true},
        {u"<!doctype", 2, "doctype", true, false},
        {u"doctyp", 0, "doctype", false, false},  // ends first
        {u"doctype", 8, "", false, false},        // starts past the end
        {u"SCRIPT", 0, "script", true, true},
        {u"SCR1PT", 0, "script", false, false},
        {u"\u0173cript", 0, "script", false, false},  // U+0173's low byte is 's'
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lower);
        EXPECT_EQ(ascii::startsWithLower(row.text, row.at, row.lower), row.startsWith);
        if (row.at == 0) {
            EXPECT_EQ(ascii::equalsLower(row.text, row.lower), row.equals);
            // The same over bytes, where the text is ASCII.
            std::string bytes;
            bool plain = true;
            for (const char16_t c : row.text) {
                plain = plain && c <= 0x7F;
                bytes += static_cast<char>(c);
            }
            if (plain) {
                EXPECT_EQ(ascii::startsWithLower(bytes, 0, row.lower), row.startsWith);
                EXPECT_EQ(ascii::equalsLower(bytes, row.lower), row.equals);
            }
        }
    }
}

}  // namespace
}  // namespace halvik
