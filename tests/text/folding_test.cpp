// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/text/folding.h"

#include <gtest/gtest.h>

#include "halvik/text/hex_dump.h"
#include "halvik/text/rotation.h"
#include "halvik/text/unicode_forms.h"
#include "test_support.h"

namespace halvik {
namespace {

using testing::traceable;

using Fold = std::u16string (*)(std::u16string_view);

TEST(Folding, ComposesThenMapsEachCodeUnit) {
    struct Row {
        const char* operation;
        Fold fold;
        std::u16string_view text, result;
    } rows[] = {
        {"nonUmlauted", nonUmlautedString, u"M\u00FCller", u"Muller"},
        {"nonUmlauted", nonUmlautedString, u"Mu\u0308ller", u"Muller"},  // composed first: six code units
        {"nonUmlauted", nonUmlautedString, u"Stra\u00DFe", u"Strase"},
        {"nonUmlauted", nonUmlautedString, u"\u00C6r\u00F8", u"Aro"},
        {"nonUmlauted", nonUmlautedString, u"\u03B1\u03B2\u03B3", u"\u03B1\u03B2\u03B3"},
        {"nonUmlauted", nonUmlautedString, u"", u""},
        {"nonUmlauted", nonUmlautedString, u"q\u0308", u"q\u0308"},  // the mark does not compose
        {"nonUmlauted", nonUmlautedString, u"a\xD800", u"a\xD800"},
        {"uppercaseNonUmlauted", uppercaseNonUmlautedString, u"stra\u00DFe", u"STRASE"},
        {"uppercaseNonUmlauted", uppercaseNonUmlautedString, u"\u03B1\u03B2\u03B3", u"\u0391\u0392\u0393"},
        {"lowercaseNonUmlauted", lowercaseNonUmlautedString, u"\u00C4\u00D6\u00DC", u"aou"},
        {"lowercaseNonUmlauted", lowercaseNonUmlautedString, u"A\u0308BC", u"abc"},
        {"ascii", asciiString, u"Cr\u00E8me br\u00FBl\u00E9e", u"Creme brulee"},
        {"ascii", asciiString, u"Preis: 5\u20AC", u"Preis: 5 "},
        {"ascii", asciiString, u"q\u0308", u"q "},
        {"ascii", asciiString, u"\x7F\x80", u"\x7F "},
        {"ascii", asciiString, u"AbC", u"AbC"},
        {"uppercaseAscii", uppercaseAsciiString, u"fa\u00E7ade", u"FACADE"},
        {"uppercaseAscii", uppercaseAsciiString, u"stra\u00DFe \u03B1", u"STRASE  "},
        {"lowercaseAscii", lowercaseAsciiString, u"\u00C9COLE", u"ecole"},
        {"lowercaseAscii", lowercaseAsciiString, u"E\u0301COLE 1", u"ecole 1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.operation) + " " + traceable(row.text));
        EXPECT_EQ(row.fold(row.text), row.result);
    }
}

TEST(Folding, NeverLongerThanInputAndAsciiFormsAreAscii) {
    const std::u16string_view texts[] = {u"", u"x", u"A\u030A\u0301 \uFB01 \xDC00 \u20AC\u00DF\u0130"};
    for (std::u16string_view text : texts) {
        SCOPED_TRACE(traceable(text));
        for (Fold fold : {nonUmlautedString, lowercaseNonUmlautedString, uppercaseNonUmlautedString, asciiString,
                          lowercaseAsciiString, uppercaseAsciiString}) {
            EXPECT_LE(fold(text).size(), text.size());
        }
        // Units without an ASCII counterpart, such as the euro sign, must come out as something in
        // range, and the table above shows a space for it. The range-for keeps the returned
        // temporary string alive for the whole loop.
        for (Fold fold : {asciiString, lowercaseAsciiString, uppercaseAsciiString})
            for (char16_t c : fold(text)) EXPECT_LE(c, 0x7F);
    }
}

TEST(NormalizedString, UsesTheGivenForm) {
    EXPECT_EQ(normalizedString(u""), u"");
    // Without a second argument the text is composed, so 'e' and U+0301 merge into one unit.
    EXPECT_EQ(normalizedString(u"e\u0301"), u"\u00E9");
    EXPECT_EQ(normalizedString(u"\u00E9", NormalizationForm::D), u"e\u0301");
    // The compatibility form splits the ligature into two letters, so normalizing can lengthen a
    // text.
    EXPECT_EQ(normalizedString(u"\uFB01", NormalizationForm::KC), u"fi");
    // The value 7 leaves the text as it is: the accent stays a separate unit, though the default
    // form would have composed it.
    EXPECT_EQ(normalizedString(u"e\u0301", static_cast<NormalizationForm>(7)), u"e\u0301");
    std::u16string text = u"e\u0301x";
    normalizeString(text);
    EXPECT_EQ(text, u"\u00E9x");
    normalizeString(text, NormalizationForm::D);
    EXPECT_EQ(text, u"e\u0301x");
}

TEST(CaseMappingInPlace, FullRootLocaleMappings) {
    struct Row {
        void (*edit)(std::u16string&);
        std::u16string_view text, result;
    } rows[] = {
        {uppercase, u"stra\u00DFe", u"STRASSE"},
        {lowercase, u"\u0130stanbul", u"i\u0307stanbul"},
        {lowercase, u"ABC", u"abc"},
        {capitalize, u"hello WORLD", u"Hello World"},
        {uppercase, u"", u""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(traceable(row.text));
        // The edits need a string they can change, so the row's view is copied first.
        std::u16string text(row.text);
        row.edit(text);
        EXPECT_EQ(text, row.result);
    }
}

// Letters wrap round within their own case, and other units stay. The largest count shows why it
// must be reduced before it is added: 'x' is letter 23, and 23 + 21 = 44 wraps to 18, which is
// 's'. Adding the full count in 32 bits would overflow to 22, which is 'w'.
TEST(StringByRotating, RotatesAsciiLettersOnly) {
    struct Row {
        std::u16string_view text;
        uint32_t count;
        std::u16string_view result;
    } rows[] = {
        {u"Hello, World", 13, u"Uryyb, Jbeyq"},
        {u"Zz", 1, u"Aa"},
        {u"Zz", 27, u"Aa"},
        {u"abc", 26, u"abc"},
        {u"abc", 0, u"abc"},
        {u"", 5, u""},
        {u"\u00E9a", 1, u"\u00E9b"},
        {u"xyz", 0xFFFFFFFF, u"stu"},  // 2^32 - 1 is 21 mod 26
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(traceable(row.text));
        EXPECT_EQ(stringByRotating(row.text, row.count), row.result);
    }
    // Two turns of 13 make a full 26, so the text returns, and the digits and the exclamation mark
    // never moved.
    EXPECT_EQ(stringByRotating13(stringByRotating13(u"Round trip 13!")), u"Round trip 13!");
}

// Digits are lower case and padded with zeros to four. The separator stands between units only, so
// an empty text gives an empty dump.
TEST(Dump, FourHexDigitsPerCodeUnit) {
    EXPECT_EQ(dump(u"AB"), u"00410042");
    EXPECT_EQ(dump(u"AB", u"-"), u"0041-0042");
    EXPECT_EQ(dump(u"", u"-"), u"");
    // A lone surrogate is written as its plain value, since the dump does not pair or check units.
    EXPECT_EQ(dump(u"\uFFFF\xD800", u", "), u"ffff, d800");
}

}  // namespace
}  // namespace halvik
