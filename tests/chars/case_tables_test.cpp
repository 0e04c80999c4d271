// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/chars/case_tables.h"

#include <gtest/gtest.h>

#include <string>

#include "halvik/chars/character_classes.h"

namespace halvik {
namespace {

// Checks the tables that map one UTF-16 code unit to another for case, for accented letters and
// for both at once. Rows of this type pair a lookup function with an input and the result it must
// give; the name and the input label a failure. Three tests walk all 65536 code units instead, to
// tie the combined tables to the simple ones, to limit what the umlaut table changes and to hold
// the ASCII lookups to ASCII.
struct Lookup {
    const char* name;
    unichar (*function)(unichar);
    unichar input;
    unichar expected;
};

TEST(CaseTables, Lookups) {
    // A mapping longer than one code unit is not made: "ß" has no single capital here and "İ"
    // would lower to "i" with U+0307, so both stay. The title case "ǅ" is lowered but not raised.
    // The toAscii family gives a space for what has no ASCII letter, while umlautsToUpperAscii
    // still raises a Greek alpha to its Greek capital.
    const Lookup rows[] = {
        {"toLower", toLower, u'A', u'a'},
        {"toLower", toLower, u'a', u'a'},
        {"toUpper", toUpper, u'z', u'Z'},
        {"toUpper", toUpper, u'ß', u'ß'},
        {"toUpper", toUpper, u'ı', u'I'},
        {"toLower", toLower, u'İ', u'İ'},
        {"toLower", toLower, u'\u212A', u'k'},
        {"toLower", toLower, u'ǅ', u'ǆ'},
        {"toUpper", toUpper, u'ǅ', u'ǅ'},
        {"umlautsToAscii", umlautsToAscii, u'Æ', u'A'},
        {"umlautsToAscii", umlautsToAscii, u'ß', u's'},
        {"umlautsToAscii", umlautsToAscii, u'ð', u'ð'},
        {"umlautsToAscii", umlautsToAscii, u'Đ', u'Đ'},
        {"umlautsToAscii", umlautsToAscii, u'đ', u'd'},
        {"umlautsToAscii", umlautsToAscii, u'Ÿ', u'Ÿ'},
        {"umlautsToAscii", umlautsToAscii, u'ÿ', u'y'},
        {"umlautsToAscii", umlautsToAscii, u'Ð', u'D'},
        {"umlautsToAscii", umlautsToAscii, u'ǜ', u'u'},
        {"toAscii", toAscii, u'é', u'e'},
        {"toAscii", toAscii, u'α', u' '},
        {"toAscii", toAscii, u'€', u' '},
        {"toAscii", toAscii, 0x7F, 0x7F},
        {"toAscii", toAscii, 0x80, u' '},
        {"toUpperAscii", toUpperAscii, u'é', u'E'},
        {"toUpperAscii", toUpperAscii, u'ß', u'S'},
        {"toLowerAscii", toLowerAscii, u'Ä', u'a'},
        {"toUpperAscii", toUpperAscii, u'α', u' '},
        {"toUpperAscii", toUpperAscii, u'1', u'1'},
        {"umlautsToUpperAscii", umlautsToUpperAscii, u'α', u'Α'},
        {"umlautsToUpperAscii", umlautsToUpperAscii, u'ß', u'S'},
        {"umlautsToLowerAscii", umlautsToLowerAscii, u'Ö', u'o'},
    };
    for (const Lookup& row : rows) {
        SCOPED_TRACE(testing::Message() << row.name << " U+" << std::hex << static_cast<int>(row.input));
        EXPECT_EQ(row.function(row.input), row.expected);
    }
}

TEST(CaseTables, EndsOfEveryTableAreIdentity) {
    for (const auto build : {initLowerCharsTable, initUpperCharsTable, initUmlautsCharsTable,
                             initLowerUmlautsCharsTable, initUpperUmlautsCharsTable}) {
        const unichar* table = build();
        EXPECT_EQ(table[0], 0);
        EXPECT_EQ(table[0xFFFF], 0xFFFF);
        EXPECT_EQ(build(), table);  // built once
    }
    // The loop above has run every init function, so these shared pointers must hold the tables by
    // now.
    EXPECT_EQ(lowerCharsTable.load(), initLowerCharsTable());
    EXPECT_EQ(upperUmlautsCharsTable.load(), initUpperUmlautsCharsTable());
}

// The one-code-unit rule: a letter of the case class maps to its full root mapping when that is
// one code unit, and to itself when the mapping is longer; everything else maps to itself.
TEST(CaseTables, CaseEntriesFollowTheOneCodeUnitRule) {
    // The signs @, [, ` and { border the ASCII letters and catch a range that is one too wide.
    // U+0149 and U+FB00 stay because their capitals take two code units; a lone surrogate and
    // U+FFFF map to themselves.
    const Lookup rows[] = {
        {"toLower", toLower, u'@', u'@'},           {"toLower", toLower, u'[', u'['},
        {"toLower", toLower, u'Z', u'z'},           {"toUpper", toUpper, u'`', u'`'},
        {"toUpper", toUpper, u'{', u'{'},           {"toUpper", toUpper, u'a', u'A'},
        {"toLower", toLower, u'5', u'5'},           {"toLower", toLower, u'\u00C0', u'\u00E0'},
        {"toLower", toLower, u'\u00D7', u'\u00D7'},  // the multiplication sign between the capitals
        {"toLower", toLower, u'\u00DE', u'\u00FE'}, {"toUpper", toUpper, u'\u00FF', u'\u0178'},
        {"toLower", toLower, u'\u03A3', u'\u03C3'}, {"toUpper", toUpper, u'\u03C2', u'\u03A3'},
        {"toLower", toLower, u'\u1E9E', u'\u00DF'}, {"toLower", toLower, u'\u2126', u'\u03C9'},
        {"toLower", toLower, u'\uFF21', u'\uFF41'}, {"toUpper", toUpper, u'\uFF5A', u'\uFF3A'},
        {"toLower", toLower, u'\u1F88', u'\u1F80'},  // title case to small: one code unit
        {"toUpper", toUpper, u'\u1F80', u'\u1F80'},  // upper case is two code units: stays
        {"toUpper", toUpper, u'\u0149', u'\u0149'}, {"toUpper", toUpper, u'\uFB00', u'\uFB00'},
        {"toLower", toLower, u'\xD800', u'\xD800'}, {"toUpper", toUpper, u'\uFFFF', u'\uFFFF'},
    };
    for (const Lookup& row : rows) {
        SCOPED_TRACE(testing::Message() << row.name << " U+" << std::hex << static_cast<int>(row.input));
        EXPECT_EQ(row.function(row.input), row.expected);
    }
}

TEST(CaseTables, UmlautTableMapsOnlyTheAccentedLetters) {
    const unichar* umlauts = initUmlautsCharsTable();
    uint32_t changed = 0;
    // The counter is wider than a code unit, since a 16-bit one would wrap after 0xFFFF and the
    // loop would not end.
    for (uint32_t code = 0; code <= 0xFFFF; ++code) {
        if (umlauts[code] == code) continue;
        ++changed;
        EXPECT_TRUE(umlauts[code] < 0x80 && alphaCharacterSetRep().contains(umlauts[code])) << code;
    }
    EXPECT_EQ(changed, 146u);  // 152 positions, six letters listed twice
}

// The accent is removed first and the case changed after. The order shows at "Ÿ", which the umlaut
// table leaves alone: lowering it then gives "ÿ", while lowering first would end at "y".
TEST(CaseTables, CompositeTablesComposeTheirSources) {
    const unichar *lower = initLowerCharsTable(), *upper = initUpperCharsTable(), *umlauts = initUmlautsCharsTable();
    const unichar *lowerUmlauts = initLowerUmlautsCharsTable(), *upperUmlauts = initUpperUmlautsCharsTable();
    for (uint32_t c = 0; c <= 0xFFFF; ++c) {
        ASSERT_EQ(lowerUmlauts[c], lower[umlauts[c]]);
        ASSERT_EQ(upperUmlauts[c], upper[umlauts[c]]);
    }
}

TEST(CaseTables, AsciiLookupsAlwaysGiveAscii) {
    for (uint32_t code = 0; code <= 0xFFFF; ++code) {
        const auto c = static_cast<unichar>(code);
        ASSERT_LE(toAscii(c), 0x7F);
        ASSERT_LE(toLowerAscii(c), 0x7F);
        ASSERT_LE(toUpperAscii(c), 0x7F);
        // The bound of 0x7F alone would let a letter of the wrong case through, so the case is
        // checked as well.
        ASSERT_FALSE(toLowerAscii(c) >= u'A' && toLowerAscii(c) <= u'Z');
        ASSERT_FALSE(toUpperAscii(c) >= u'a' && toUpperAscii(c) <= u'z');
    }
}

}  // namespace
}  // namespace halvik
