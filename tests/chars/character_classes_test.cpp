// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/chars/character_classes.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/uniset.h>

#include "halvik/chars/unicode_set_bitmap.h"

namespace halvik {
namespace {

// Checks the character class bitmaps from several sides: hand-picked members and non-members, a
// comparison with sets ICU builds from general categories, and the functions that test a feed, a
// whole text or the ends of the alphabet. The tables hold accessor functions rather than bitmaps,
// so a bitmap is first asked for inside the loop that tests it. The ICU comparison goes through
// bitmap(), which the last test checks alone, so when both fail, look at that conversion before
// the class tables.
struct Membership {
    const char* name;
    const CharacterBitmap& (*set)();
    unichar c;
    bool member;
};

TEST(CharacterClasses, Membership) {
    // The rows sit where neighbouring classes part. U+0085 is white but not space, U+FEFF is white
    // but not in whitespace-and-newline, the superscript U+00B2 is alphanumeric but no digit, and
    // the titlecase U+01C5 counts as upper, not lower.
    const Membership rows[] = {
        {"space", spaceCharacterSetRep, 0x0009, true},
        {"space", spaceCharacterSetRep, 0x0020, true},
        {"space", spaceCharacterSetRep, 0x00A0, true},
        {"space", spaceCharacterSetRep, 0x3000, true},
        {"space", spaceCharacterSetRep, 0x000A, false},
        {"space", spaceCharacterSetRep, 0x000D, false},
        {"space", spaceCharacterSetRep, 0x0085, false},
        {"space", spaceCharacterSetRep, 0xFEFF, false},
        {"white", whiteCharacterSetRep, 0x0009, true},
        {"white", whiteCharacterSetRep, 0x000A, true},
        {"white", whiteCharacterSetRep, 0x000B, true},
        {"white", whiteCharacterSetRep, 0x000D, true},
        {"white", whiteCharacterSetRep, 0x0085, true},
        {"white", whiteCharacterSetRep, 0x2028, true},
        {"white", whiteCharacterSetRep, 0x0003, true},
        {"white", whiteCharacterSetRep, 0xFFFC, true},
        {"white", whiteCharacterSetRep, 0xFEFF, true},
        {"white", whiteCharacterSetRep, 'a', false},
        {"alpha", alphaCharacterSetRep, 0xFEFF, false},
        {"alpha", alphaCharacterSetRep, 0x0003, false},
        {"alpha", alphaCharacterSetRep, 0x0301, true},
        {"alpha", alphaCharacterSetRep, 'z', true},
        {"alpha", alphaCharacterSetRep, '1', false},
        {"alphanum", alphaNumCharacterSetRep, 0x00B2, true},
        {"alphanum", alphaNumCharacterSetRep, 0x0660, true},
        {"alphanum", alphaNumCharacterSetRep, '_', false},
        {"digit", digitCharacterSetRep, 0x0660, true},
        {"digit", digitCharacterSetRep, 0x00B2, false},
        {"digit", digitCharacterSetRep, '7', true},
        {"upper", upperCharacterSetRep, 0x01C5, true},
        {"lower", lowerCharacterSetRep, 0x01C5, false},
        {"lower", lowerCharacterSetRep, 0x00DF, true},
        {"upper", upperCharacterSetRep, 'A', true},
        {"upper", upperCharacterSetRep, 'a', false},
        {"empty", emptyCharacterSetRep, 'a', false},
        {"empty", emptyCharacterSetRep, 0, false},
        {"whitespace-and-newline", whitespaceAndNewlineCharacterSet, 0x0085, true},
        {"whitespace-and-newline", whitespaceAndNewlineCharacterSet, 0xFEFF, false},
        {"whitespace-and-newline", whitespaceAndNewlineCharacterSet, 0x0003, false},
    };
    for (const Membership& row : rows) {
        // The cast to int makes std::hex print a number, so 0x0085 shows as U+85.
        SCOPED_TRACE(testing::Message() << row.name << " U+" << std::hex << static_cast<int>(row.c));
        EXPECT_EQ(row.set().contains(row.c), row.member);
    }
}

TEST(CharacterClasses, NoSurrogateBelongsToAClass) {
    for (const auto set : {spaceCharacterSetRep, whiteCharacterSetRep, alphaCharacterSetRep, alphaNumCharacterSetRep,
                           digitCharacterSetRep, lowerCharacterSetRep, upperCharacterSetRep}) {
        // A character above U+FFFF reaches contains() as two separate units. With these 2048 units
        // outside the classes, neither half of a pair can pass as a member.
        for (uint32_t c = 0xD800; c <= 0xDFFF; ++c) ASSERT_FALSE(set().contains(static_cast<unichar>(c)));
    }
}

// Every class agrees with the ICU set of its general categories over the whole BMP.
TEST(CharacterClasses, MatchIcuCategories) {
    struct Row {
        const char* pattern;
        const CharacterBitmap& (*set)();
        // Units the class holds beyond its pattern. Naming one the pattern already covers changes
        // nothing, as with U+00A0, which is in Zs.
        std::u16string_view additions;
    };
    // The doubled backslashes leave the escapes in the patterns for ICU to parse, while the
    // compiler resolves those in the additions. For the white class only U+0003, U+0009, U+FFFC
    // and U+FEFF are new to the pattern.
    const Row rows[] = {
        {"[:Zs:]", spaceCharacterSetRep, u"\t"},
        {"[[:Zs:][:Zl:][:Zp:][\\u000A-\\u000D\\u0085]]", whiteCharacterSetRep,
         u"\u000C\u000A\u000D\u2028\u2029\u0003\uFFFC\u0009\uFEFF\u00A0"},
        {"[[:L:][:M:]]", alphaCharacterSetRep, u""},
        {"[[:L:][:M:][:N:]]", alphaNumCharacterSetRep, u""},
        {"[:Nd:]", digitCharacterSetRep, u""},
        {"[:Ll:]", lowerCharacterSetRep, u""},
        {"[[:Lu:][:Lt:]]", upperCharacterSetRep, u""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pattern);
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeSet set(icu::UnicodeString(row.pattern), status);
        // ICU reports a malformed pattern through status, so the set means nothing until this has
        // passed.
        ASSERT_TRUE(U_SUCCESS(status));
        CharacterBitmap expected = bitmap(set);
        for (unichar c : row.additions) expected.add(c);
        // Whole bitmaps are compared, so a surplus member fails just as a missing one does.
        EXPECT_TRUE(expected == row.set());
    }
}

TEST(CharacterClasses, FeedClass) {
    // U+000B and U+0085 are white too, yet are not feeds, so this list cannot be derived from the
    // white class.
    const std::u16string_view feeds = u"\u000C\u000A\u000D\u2028\u2029\u0003\uFFFC\uFEFF";
    // The counter is wider than a unit: a 16-bit one would wrap from 0xFFFF to 0 and the loop
    // would not end.
    for (uint32_t code = 0; code <= 0xFFFF; ++code) {
        const auto c = static_cast<unichar>(code);
        ASSERT_EQ(isFeed(c), feeds.find(c) != std::u16string_view::npos) << code;
        if (isFeed(c)) {
            ASSERT_TRUE(whiteCharacterSetRep().contains(c));
            ASSERT_FALSE(spaceCharacterSetRep().contains(c));
        }
    }
}

TEST(CharactersPartOfSet, Texts) {
    struct Row {
        std::u16string_view text;
        const CharacterBitmap& (*set)();
        bool expected;
    };
    // An empty text belongs to any set, even the empty one, because no unit fails. U+1F600 is not
    // alphabetic here because its units 0xD83D and 0xDE00 are looked up one by one.
    const Row rows[] = {
        {u"", emptyCharacterSetRep, true},           {u"", spaceCharacterSetRep, true},
        {u"a b", spaceCharacterSetRep, false},       {u"\t\u00A0\t", spaceCharacterSetRep, true},
        {u"\n\t\uFEFF", whiteCharacterSetRep, true}, {u"\n\t\uFEFF", spaceCharacterSetRep, false},
        {u"abc\u0301", alphaCharacterSetRep, true},  {u"\U0001F600", alphaCharacterSetRep, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.text.size() << " code units");
        EXPECT_EQ(charactersPartOfSet(row.text, row.set()), row.expected);
    }
}

TEST(AlphaBounds, FirstAndLast) {
    EXPECT_EQ(firstAlphaCharacter(), u'A');
    // The second call must give the same answer as the first.
    EXPECT_EQ(firstAlphaCharacter(), u'A');
    // The scan runs upwards and overwrites, so it ends on the highest member. It would stay 0 for
    // an empty class, which the final check rules out.
    unichar last = 0;
    for (uint32_t c = 0; c <= 0xFFFF; ++c) {
        if (alphaCharacterSetRep().contains(static_cast<unichar>(c))) last = static_cast<unichar>(c);
    }
    EXPECT_EQ(lastAlphaCharacter(), last);
    EXPECT_NE(last, 0);
}

TEST(UnicodeSetBitmap, CopiesOnlyTheBasicPlane) {
    UErrorCode status = U_ZERO_ERROR;
    // U+1F600 must vanish altogether: cut to 16 bits it would show up as U+F600. U+FFFF is the
    // last unit a bitmap has to keep.
    icu::UnicodeSet set(icu::UnicodeString(u"[a-c\\U0001F600\\uFFFF]"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    const CharacterBitmap b = bitmap(set);
    EXPECT_EQ(b, CharacterBitmap::of(u"abc\uFFFF"));
}

}  // namespace
}  // namespace halvik
