// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/text/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "test_support.h"

namespace halvik {
namespace {

using testing::traceable;

TEST(EncodeBase64, UnpaddedStandardAlphabetOverLatin1) {
    struct Row {
        std::u16string_view text, encoded;
    } rows[] = {
        {u"", u""},
        {u"a", u"YQ"},
        {u"ab", u"YWI"},
        {u"abc", u"YWJj"},
        {u"abcd", u"YWJjZA"},
        {u"\u00FF", u"/w"},
        {u"\u00FB\u00FF\u00BF", u"+/+/"},
        {u"\u20AC", u"Pw"},  // no Latin 1 byte: '?'
        {u"\xD800", u"Pw"},
        {u"\U0001F600", u"Pz8"},  // each unit of a pair is one '?'
        {u"Man is", u"TWFuIGlz"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(traceable(row.text));
        EXPECT_EQ(encodebase64(row.text), row.encoded);
    }
}

// RFC 4648 three bytes at a time, for comparison.
std::u16string plainBase64(std::u16string_view text) {
    static constexpr char16_t alphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); i += 3) {
        uint32_t bits = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            const char16_t c = i + k < text.size() ? text[i + k] : u'\0';
            bits = bits << 8 | (c <= 0xFF ? c : u'?');
        }
        const std::size_t characters = std::min<std::size_t>(4, (text.size() - i) + 1);
        for (std::size_t k = 0; k < characters; ++k) out += alphabet[(bits >> (18 - 6 * k)) & 63];
    }
    return out;
}

// Texts of every length around the blocks the encoder works in, with units beyond Latin 1.
TEST(EncodeBase64, LongTextsAcrossBlocks) {
    std::mt19937 random(3);
    for (const std::size_t length : {1000u, 3071u, 3072u, 3073u, 3074u, 6143u, 6144u, 6145u, 20000u}) {
        std::u16string text(length, u'a');
        for (char16_t& c : text) {
            const auto draw = static_cast<uint32_t>(random());
            c = static_cast<char16_t>(draw % 16 == 0 ? 0xD800 + draw % 0x800 : draw % 0x100);
        }
        SCOPED_TRACE(length);
        EXPECT_EQ(encodebase64(text), plainBase64(text));
    }
}

}  // namespace
}  // namespace halvik
