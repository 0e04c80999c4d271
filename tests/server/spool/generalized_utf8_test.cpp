// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The UTF-8 of job files: plain UTF-8 for well-formed text, lone surrogates in 3-byte forms, and
// a strict reader.
#include "spool/generalized_utf8.h"

#include <gtest/gtest.h>

namespace halvik::testing {
namespace {

using namespace server::detail;

std::string encode(std::u16string_view text) {
    std::string bytes(generalizedUtf8Length(text), '\0');
    encodeGeneralizedUtf8(text, bytes.data());
    return bytes;
}

TEST(GeneralizedUtf8, TextsAndTheirBytes) {
    struct Row {
        const char* name;
        std::u16string text;
        std::string bytes;
    };
    // clang-format off
    const Row rows[] = {
        {"empty", u"", ""},
        {"ASCII", u"abc", "abc"},
        {"NUL", std::u16string(1, u'\0'), std::string(1, '\0')},
        {"two bytes", u"\u00E9\u07FF", "\xC3\xA9\xDF\xBF"},
        {"three bytes", u"\u0800\uFFFF", "\xE0\xA0\x80\xEF\xBF\xBF"},
        {"pair: four bytes", u"\U0001F600\U0010FFFF", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
        {"lone lead", std::u16string{char16_t(0xD800), u'a'}, "\xED\xA0\x80" "a"},
        {"lone lead at the end", std::u16string{u'a', char16_t(0xDBFF)}, "a\xED\xAF\xBF"},
        {"lone trail", std::u16string{char16_t(0xDC00)}, "\xED\xB0\x80"},
        {"trail before lead", std::u16string{char16_t(0xDFFF), char16_t(0xD800)}, "\xED\xBF\xBF\xED\xA0\x80"},
        {"two leads, then a pair", std::u16string{char16_t(0xD800), char16_t(0xD83D), char16_t(0xDE00)},
         "\xED\xA0\x80\xF0\x9F\x98\x80"},
        // Past the eight-unit stretches that the fast paths take whole.
        {"ASCII around a letter", u"0123456789\u00E9abcdefgh", "0123456789\xC3\xA9" "abcdefgh"},
        {"pair across a stretch", u"abc\U0001F600defgh", "abc\xF0\x9F\x98\x80" "defgh"},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(encode(row.text), row.bytes);
        EXPECT_EQ(decodeGeneralizedUtf8(row.bytes), row.text);
    }
}

TEST(GeneralizedUtf8, RefusesWhatIsNotUtf8) {
    // clang-format off
    const char* const rows[] = {
        "\x80",              // a continuation byte alone
        "abcdefgh\xBF",      // after an ASCII stretch
        "\xC0\x80",          // overlong NUL
        "\xC1\xBF",          // overlong
        "\xE0\x9F\xBF",      // overlong three bytes
        "\xF0\x8F\xBF\xBF",  // overlong four bytes
        "\xF4\x90\x80\x80",  // past U+10FFFF
        "\xF5\x80\x80\x80",  // no such lead
        "\xFF",
        "\xE2\x82",          // cut short
        "\xE2\x82" "a",      // a continuation missing
        "\xF0\x9F\x98",      // four-byte form cut short
    };
    // clang-format on
    for (const char* row : rows) {
        SCOPED_TRACE(::testing::PrintToString(std::string(row)));
        EXPECT_EQ(decodeGeneralizedUtf8(row), std::nullopt);
    }
}

}  // namespace
}  // namespace halvik::testing
