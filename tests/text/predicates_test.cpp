// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/text/predicates.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "halvik/unicode/case_mapping.h"
#include "halvik/unicode/comparison.h"
#include "test_support.h"

namespace halvik {
namespace {

using testing::utf8;

// Checks the text predicates and comparisons by running each over a table of inputs with one
// expected column per function. The early tests ask which class the code units belong to, the
// later ones compare whole texts, prefixes, ranges and raw pointers with counts. Related functions
// share a row, so the table shows where they disagree on the same input. One randomized test also
// holds the case-insensitive equality to the library's own full case folding. Several rows are
// long on purpose, to reach code that handles many units at once as well as the remainder.
TEST(CharacterPredicates, DecideOnTheirClass) {
    struct Row {
        std::u16string_view text;
        bool white, ascii, umlauted;
    };
    // The columns are independent: U+0080 is none of the three, and U+0003 is both white and
    // ASCII. Empty text contains nothing white or umlauted, yet counts as ASCII because no unit
    // breaks the rule.
    const Row rows[] = {
        {u"", false, true, false},
        {u"abc", false, true, false},
        {u"a b", true, true, false},
        {u"ab\n", true, true, false},
        {u"a\uFEFF", true, false, false},
        {u"\u0003", true, true, false},
        {u"a\u00A0", true, false, false},
        {u"\u007F", false, true, false},
        {u"\u0080", false, false, false},
        {u"M\u00FCller", false, false, true},
        {u"stra\u00DFe", false, false, true},
        {u"\u00C6", false, false, true},
        {u"\u00F0\u0110\u03B1", false, false, false},                     // not in the umlaut mapping
        {u"e\u0301", false, false, false},                                // a combining mark is not umlauted
        {u"0123456789abcdef0123456789abcdef\u00E9", false, false, true},  // past one block
        {u"0123456789abcdef0123456789abcdef\u0080", false, false, false},
        // The first block of sixteen is tested at once: the largest ASCII unit and the smallest
        // beyond it, inside that block.
        {u"\u00E90123456789abcdef", false, false, true},
        {u"\u007F0123456789abcdef", false, true, false},
        {u"0123456789abcde\u0080f", false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(utf8(row.text));
        EXPECT_EQ(containsWhiteCharacter(row.text), row.white);
        EXPECT_EQ(isAsciiString(row.text), row.ascii);
        EXPECT_EQ(isUmlautedString(row.text), row.umlauted);
    }
}

// A single space is content, so only a length of zero or an absent text counts as empty, and the
// two functions must be exact opposites.
TEST(IsStringEmpty, AbsentCountsAsEmpty) {
    struct Row {
        std::optional<std::u16string_view> text;
        bool empty;
    };
    const Row rows[] = {{std::nullopt, true}, {u"", true}, {u" ", false}, {u"abc", false}};
    for (const Row& row : rows) {
        // The optional is tested before it is read, since the first row holds no text.
        SCOPED_TRACE(row.text ? std::to_string(row.text->size()) : "absent");
        EXPECT_EQ(isStringEmpty(row.text), row.empty);
        EXPECT_EQ(isStringNotEmpty(row.text), !row.empty);
    }
}

// Here every unit must belong to the class, so empty text passes both, whereas
// containsWhiteCharacter is false for it. White is the wider class: a line feed is white but no
// space.
TEST(SpaceAndWhiteString, EveryCodeUnitInTheClass) {
    struct Row {
        std::u16string_view text;
        bool space, white;
    };
    const Row rows[] = {
        {u"", true, true},      {u" \t\u00A0\u3000", true, true}, {u"\n\t\uFEFF", false, true},
        {u" a ", false, false}, {u"\u0085", false, true},         {u"\u0003\uFFFC", false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(utf8(row.text));
        EXPECT_EQ(isSpaceString(row.text), row.space);
        EXPECT_EQ(isWhiteString(row.text), row.white);
    }
}

// The true rows open with a capital, one or more small letters, a second capital and another small
// letter. "AbC" fails because nothing follows the second capital, while the "EFG1" after "AbCd"
// makes no difference. The title-case digraph U+01C5 serves as a capital.
TEST(IsMashedWord, OnlyTheFirstHump) {
    struct Row {
        std::u16string_view text;
        bool mashed;
    };
    const Row rows[] = {
        {u"BlueSky", true},
        {u"HelloWorld", true},
        {u"AbCd", true},
        {u"AbCdEFG1", true},
        {u"McD", false},
        {u"Abc", false},
        {u"ABcd", false},
        {u"aBcD", false},
        {u"Ab", false},
        {u"", false},
        {u"Hello world", false},
        {u"AbC", false},
        {u"\u00C4b\u00D6r", true},
        {u"\u01C5a\u01C5a", true},
        {u"Ab1d", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(utf8(row.text));
        EXPECT_EQ(isMashedWord(row.text), row.mashed);
    }
}

// 0x7F is the largest byte accepted. A zero byte inside the data is ordinary content, because the
// span carries its own length.
TEST(IsAsciiData, TopBitDecides) {
    struct Row {
        std::vector<uint8_t> bytes;
        bool ascii;
    };
    const Row rows[] = {
        {{}, true}, {{0x7F}, true}, {{0x80}, false}, {{'a', 'b', 0x00, 'c'}, true}, {{'a', 0xC3, 0xA4}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes.size());
        EXPECT_EQ(isAsciiString(std::span<const uint8_t>(row.bytes)), row.ascii);
    }
}

// The ascii column is loose beyond ASCII: alpha equals beta and even a space there, so a match
// does not mean the same letter. The nonUmlauted column refuses those but still lets u-umlaut
// match U, which the platform column does not. Different lengths or an absent argument fail in all
// three, even absent against empty.
TEST(EqualToStringNoCase, ThreeStrengths) {
    struct Row {
        std::u16string_view text;
        std::optional<std::u16string_view> other;
        bool platform, ascii, nonUmlauted;
    };
    // '@' and '`' differ only in bit 0x20, just as 'A' and 'a' do, and so do '[' and '{'. Ignoring
    // that bit without first checking for a letter would wrongly make these rows equal.
    const Row rows[] = {
        {u"", u"", true, true, true},
        {u"", std::nullopt, false, false, false},
        {u"abc", std::nullopt, false, false, false},
        {u"Hello", u"hELLO", true, true, true},
        {u"Hello", u"Hell", false, false, false},
        {u"M\u00FCller", u"MULLER", false, true, true},
        {u"M\u00FCller", u"M\u00DCLLER", true, true, true},
        {u"\u03B1", u"\u03B2", false, true, false},         // two Greek letters
        {u"\u03B1", u" ", false, true, false},              // no ASCII letter equals a space
        {u"\u03B1", u"\u0391", true, true, true},           // small and capital alpha
        {u"stra\u00DFe", u"STRASSE", false, false, false},  // lengths differ first
        {u"\u212A", u"k", true, false, false},              // Kelvin sign folds to k; no table maps it to K
        {u"\u00C6", u"a", false, true, true},
        {u"abc\U0001F600", u"ABC\U0001F600", true, true, true},
        {u"The quick brown fox jumps over the lazy dog", u"THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG", true, true,
         true},
        {u"The quick brown fox jumps over the lazy dog", u"THE QUICK BROWN FOX JUMPS OVER THE LAZY DOT", false, false,
         false},
        {u"The quick brown fox jumps \u00F6ver the lazy dog", u"THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG", false,
         true, true},
        {u"0123456789abcdef@", u"0123456789ABCDEF`", false, false, false},  // '@' and '`' are no letters
        // The code units beside the letters, inside a block compared eight at once.
        {u"@[`{abcdEFGH", u"`{@[ABCDefgh", false, false, false},
        {u"azAZ@[`{azAZ", u"AZaz@[`{AZaz", true, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(utf8(row.text));
        EXPECT_EQ(isEqualToStringNoCase(row.text, row.other), row.platform);
        EXPECT_EQ(isAsciiEqualToStringNoCase(row.text, row.other), row.ascii);
        EXPECT_EQ(isNonUmlautedEqualToStringNoCase(row.text, row.other), row.nonUmlauted);
    }
}

// The table-driven equality must give the answer of full case folding on texts that mix
// table-decidable code units with multi-unit foldings and surrogate pairs.
TEST(EqualToStringNoCase, AgreesWithFullCaseFolding) {
    // Sharp s folds to "ss" and U+FB00 to "ff", so one unit can become two. U+10400 and U+10428
    // are surrogate pairs, and the Cherokee U+AB70 folds to its capital rather than to a small
    // letter.
    const std::u16string_view pieces[] = {u"a",      u"A",      u"s",          u"S",          u"\u00DF", u"\u1E9E",
                                          u"\u017F", u"\u03C3", u"\u03C2",     u"\u03A3",     u"\u0130", u"i",
                                          u"\u212A", u"k",      u"\U00010400", u"\U00010428", u"\uFB00", u"\u13A0",
                                          u"\uAB70", u"\u00E9", u"\u00C9"};
    // The standard fixes the output of this generator for a given seed, so a failing round can be
    // repeated.
    std::mt19937 random(3);
    for (int round = 0; round < 3000; ++round) {
        std::u16string a, b;
        // Six pieces make six to twelve units, because two of the pieces are surrogate pairs.
        for (int k = 0; k < 6; ++k) {
            a += pieces[random() % std::size(pieces)];
            b += pieces[random() % std::size(pieces)];
        }
        // Same-length pairs are the interesting ones; make many of them by case-flipping a.
        if (round % 2 == 0) b = (round % 4 == 0) ? uppercaseString(a) : lowercaseString(a);
        SCOPED_TRACE(utf8(a) + " vs " + utf8(b));
        // The length test belongs to the expected value: full folding equates a sharp s with "ss",
        // but isEqualToStringNoCase refuses texts of different length.
        EXPECT_EQ(isEqualToStringNoCase(a, b), a.size() == b.size() && equalsNoCase(a, b));
    }
}

// An empty argument is never a prefix or suffix here, not even of an empty text, unlike
// starts_with in the standard library.
TEST(PrefixAndSuffixNoCase, NeedANonEmptyArgumentThatFits) {
    struct Row {
        std::u16string_view text;
        std::optional<std::u16string_view> argument;
        bool prefix, suffix;
    };
    const Row rows[] = {
        {u"Hello World", u"hello", true, false}, {u"Hello World", u"WORLD", false, true},
        {u"Hello", u"", false, false},           {u"", u"", false, false},
        {u"Hello", std::nullopt, false, false},  {u"He", u"Hello", false, false},
        {u"\u00DCber", u"\u00FC", true, false},  {u"abab", u"AB", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(utf8(row.text));
        EXPECT_EQ(hasPrefixNoCase(row.text, row.argument), row.prefix);
        EXPECT_EQ(hasSuffixNoCase(row.text, row.argument), row.suffix);
    }
}

// A range matches only when its length equals that of the whole argument, so {0, 0} equals "" but
// not "a". With length zero the location does not matter, even past the end.
TEST(RangeIsEqual, ComparesTheRangeWithTheWholeArgument) {
    struct Row {
        std::u16string_view text;
        Range range;
        std::optional<std::u16string_view> other;
        bool literal, noCase, ascii, nonUmlauted;
    };
    // In 32 bits 0xFFFFFFFF + 2 wraps to 1, which lies inside a text of three units, so the last
    // row catches a bounds check that relies on such a sum.
    const Row rows[] = {
        {u"abc", {0, 0}, u"", true, true, true, true},
        {u"abc", {0, 0}, u"a", false, false, false, false},
        {u"abc", {0, 1}, std::nullopt, false, false, false, false},
        {u"xHelloy", {1, 5}, u"Hello", true, true, true, true},
        {u"xHelloy", {1, 5}, u"HELLO", false, true, true, true},
        {u"xM\u00FCllery", {1, 6}, u"muller", false, false, true, true},
        {u"x\u03B1y", {1, 1}, u"\u03B2", false, false, true, false},
        {u"abc", {1, 3}, u"bcd", false, false, false, false},  // reaches past the end
        {u"abc", {3, 0}, u"", true, true, true, true},         // zero length at the end
        {u"abc", {5, 0}, u"", true, true, true, true},         // zero length reads nothing
        {u"abc", {5, 0}, u"a", false, false, false, false},
        {u"abc", {0xFFFFFFFF, 2}, u"ab", false, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(utf8(row.text) + " " + std::to_string(row.range.location));
        EXPECT_EQ(rangeIsEqualTo(row.text, row.range, row.other), row.literal);
        EXPECT_EQ(rangeIsEqualToNoCase(row.text, row.range, row.other), row.noCase);
        EXPECT_EQ(rangeIsAsciiEqualToNoCase(row.text, row.range, row.other), row.ascii);
        EXPECT_EQ(rangeIsNonUmlautedEqualToNoCase(row.text, row.range, row.other), row.nonUmlauted);
    }
}

// The result is a distance, not just a sign: 'A' - 'a' is 65 - 97 = -32. When one text is the
// start of the other, the difference in length is returned, so "" against "abc" gives -3.
TEST(CompareCharacters, KeepsTheDistanceOfTheFirstDifference) {
    struct Row {
        std::u16string_view a, b;
        int32_t exact, caseInsensitive;
    };
    // U+FFFF against U+0001 gives 65534, which would not fit in a signed 16-bit result.
    const Row rows[] = {
        {u"abc", u"abd", -1, -1},
        {u"ab", u"abc", -1, -1},
        {u"abc", u"ab", 1, 1},
        {u"a", u"c", -2, -2},
        {u"ABC", u"abc", -32, 0},
        {u"", u"", 0, 0},
        {u"", u"abc", -3, -3},
        {u"\uFFFF", u"\u0001", 0xFFFE, 0xFFFE},
        {u"\u00DF", u"\u1E9E", 0xDF - 0x1E9E, 0xDF - 0x1E9E},  // upper table keeps 'ß'
        {u"\u00E9", u"\u00C9", 0x20, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(utf8(row.a) + " vs " + utf8(row.b));
        const auto count = [](std::u16string_view s) { return static_cast<uint32_t>(s.size()); };
        EXPECT_EQ(compareCharacters(row.a.data(), count(row.a), row.b.data(), count(row.b)), row.exact);
        EXPECT_EQ(caseInsensitiveCompareCharacters(row.a.data(), count(row.a), row.b.data(), count(row.b)),
                  row.caseInsensitive);
    }
    EXPECT_EQ(compareCharacters(nullptr, 0, nullptr, 0), 0);  // pointers unread for count 0
    // Count 0 against 2 gives 0 - 2 = -2, so a null pointer with no units ranks as empty text.
    EXPECT_EQ(compareCharacters(nullptr, 0, u"ab", 2), -2);
}

}  // namespace
}  // namespace halvik
