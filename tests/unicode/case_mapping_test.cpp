// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/unicode/case_mapping.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <string>

namespace halvik {
namespace {

TEST(CaseMapping, FullRootMappings) {
    struct Row {
        std::u16string_view input, lower, upper, title;
    };
    const Row rows[] = {
        {u"", u"", u"", u""},
        {u"straße", u"straße", u"STRASSE", u"Straße"},
        {u"İstanbul", u"i\u0307stanbul", u"İSTANBUL", u"İstanbul"},  // no Turkish rules
        {u"hello wORLD", u"hello world", u"HELLO WORLD", u"Hello World"},
        {u"ǆemal", u"ǆemal", u"ǄEMAL", u"ǅemal"},
        {u"\xD800x", u"\xD800x", u"\xD800X", u"\xD800X"},  // a lone surrogate stays
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.input.size() << " code units");
        EXPECT_EQ(lowercaseString(row.input), row.lower);
        EXPECT_EQ(uppercaseString(row.input), row.upper);
        EXPECT_EQ(capitalizedString(row.input), row.title);
    }
}

std::u16string icuLowercase(std::u16string_view text) {
    std::u16string lower(text.size() * 3 + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), text.data(),
                                        static_cast<int32_t>(text.size()), "", &status);
    lower.resize(static_cast<std::size_t>(length));
    return lower;
}

// Every code point between spaces, lone surrogates included, in one text: each lower-cases as
// ICU lower-cases it. Capital sigma and capital I with dot stand apart, as their lower case
// depends on the letters around them or takes two code units.
TEST(Lowercase, EveryCodePointAsIcuMapsIt) {
    std::u16string text;
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        if (c == 0x03A3 || c == 0x0130) continue;
        if (U_IS_SUPPLEMENTARY(c)) {
            text += U16_LEAD(c);
            text += U16_TRAIL(c);
        } else {
            text += static_cast<char16_t>(c);
        }
        text += u' ';
    }
    const std::u16string lower = lowercaseString(text), expected = icuLowercase(text);
    ASSERT_EQ(lower.size(), expected.size());
    const auto at =
        static_cast<std::size_t>(std::mismatch(lower.begin(), lower.end(), expected.begin()).first - lower.begin());
    EXPECT_EQ(at, lower.size()) << std::hex << "U+" << static_cast<int>(text[at]) << " lower-cased to U+"
                                << static_cast<int>(lower[at]) << " instead of U+" << static_cast<int>(expected[at]);
}

// Each kind of code unit at every offset of two blocks of eight capitals, the last partial
// block and the end included: the edges of the Latin-1 capitals, the first code units beyond
// U+00FF, capital sigma after and before letters, capital I with dot, pairs and lone surrogates.
TEST(Lowercase, EachKindAtEveryOffset) {
    const std::u16string_view kinds[] = {u"@",      u"A",      u"Z",           u"[",      u"\u00BF",     u"\u00C0",
                                         u"\u00D6", u"\u00D7", u"\u00D8",      u"\u00DE", u"\u00DF",     u"\u00FF",
                                         u"\u0100", u"\u0178", u"\u03A3",      u"\u0130", u"\U00010400", u"\xD801",
                                         u"\xDC00", u"\u201E", u"\u0399\u03A3"};
    for (std::size_t length = 0; length <= 24; ++length) {
        for (std::size_t at = 0; at <= length; ++at) {
            for (const std::u16string_view kind : kinds) {
                std::u16string text;
                for (std::size_t i = 0; i < length; ++i) text += static_cast<char16_t>(u'A' + i % 26);
                text.insert(at, kind);
                SCOPED_TRACE(testing::Message() << "at " << at << " of " << text.size());
                ASSERT_EQ(lowercaseString(text), icuLowercase(text));
            }
        }
    }
}

}  // namespace
}  // namespace halvik
