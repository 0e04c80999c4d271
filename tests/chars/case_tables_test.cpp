#include "halvik/chars/case_tables.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <string>

#include "halvik/chars/character_classes.h"

namespace halvik {
namespace {

struct Lookup {
    const char* name;
    unichar (*function)(unichar);
    unichar input;
    unichar expected;
};

TEST(CaseTables, Lookups) {
    const Lookup rows[] = {
        {"toLower", toLower, u'A', u'a'},          {"toLower", toLower, u'a', u'a'},
        {"toUpper", toUpper, u'z', u'Z'},          {"toUpper", toUpper, u'ß', u'ß'},
        {"toUpper", toUpper, u'ı', u'I'},          {"toLower", toLower, u'İ', u'İ'},
        {"toLower", toLower, u'\u212A', u'k'},     {"toLower", toLower, u'ǅ', u'ǆ'},
        {"toUpper", toUpper, u'ǅ', u'ǅ'},          {"umlautsToAscii", umlautsToAscii, u'Æ', u'A'},
        {"umlautsToAscii", umlautsToAscii, u'ß', u's'}, {"umlautsToAscii", umlautsToAscii, u'ð', u'ð'},
        {"umlautsToAscii", umlautsToAscii, u'Đ', u'Đ'}, {"umlautsToAscii", umlautsToAscii, u'đ', u'd'},
        {"umlautsToAscii", umlautsToAscii, u'Ÿ', u'Ÿ'}, {"umlautsToAscii", umlautsToAscii, u'ÿ', u'y'},
        {"umlautsToAscii", umlautsToAscii, u'Ð', u'D'}, {"umlautsToAscii", umlautsToAscii, u'ǜ', u'u'},
        {"toAscii", toAscii, u'é', u'e'},          {"toAscii", toAscii, u'α', u' '},
        {"toAscii", toAscii, u'€', u' '},          {"toAscii", toAscii, 0x7F, 0x7F},
        {"toAscii", toAscii, 0x80, u' '},          {"toUpperAscii", toUpperAscii, u'é', u'E'},
        {"toUpperAscii", toUpperAscii, u'ß', u'S'}, {"toLowerAscii", toLowerAscii, u'Ä', u'a'},
        {"toUpperAscii", toUpperAscii, u'α', u' '}, {"toUpperAscii", toUpperAscii, u'1', u'1'},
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
    EXPECT_EQ(lowerCharsTable.load(), initLowerCharsTable());
    EXPECT_EQ(upperUmlautsCharsTable.load(), initUpperUmlautsCharsTable());
}

// The one-code-unit rule: a letter of the class maps to ICU's full root mapping when that is one
// code unit; everything else maps to itself.
TEST(CaseTables, CaseEntriesAgreeWithIcu) {
    struct Row {
        const char* name;
        const unichar* table;
        const CharacterBitmap& letters;
        decltype(&u_strToLower) convert;
    };
    const Row rows[] = {{"lower", initLowerCharsTable(), upperCharacterSetRep(), u_strToLower},
                        {"upper", initUpperCharsTable(), lowerCharacterSetRep(), u_strToUpper}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (uint32_t code = 0; code <= 0xFFFF; ++code) {
            const auto c = static_cast<unichar>(code);
            unichar expected = c;
            if (row.letters.contains(c)) {
                UChar mapped[8];
                UErrorCode status = U_ZERO_ERROR;
                if (row.convert(mapped, 8, &c, 1, "", &status) == 1 && U_SUCCESS(status)) expected = mapped[0];
            }
            ASSERT_EQ(row.table[code], expected) << "U+" << std::hex << code;
        }
    }
}

TEST(CaseTables, UmlautTableMapsOnlyTheAccentedLetters) {
    const unichar* umlauts = initUmlautsCharsTable();
    uint32_t changed = 0;
    for (uint32_t code = 0; code <= 0xFFFF; ++code) {
        if (umlauts[code] == code) continue;
        ++changed;
        EXPECT_TRUE(umlauts[code] < 0x80 && alphaCharacterSetRep().contains(umlauts[code])) << code;
    }
    EXPECT_EQ(changed, 146u);  // 152 positions, six letters listed twice
}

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
        ASSERT_FALSE(toLowerAscii(c) >= u'A' && toLowerAscii(c) <= u'Z');
        ASSERT_FALSE(toUpperAscii(c) >= u'a' && toUpperAscii(c) <= u'z');
    }
}

}  // namespace
}  // namespace halvik
