// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/chars/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "halvik/unicode/encodings.h"

using namespace halvik;
using namespace std::string_view_literals;

namespace {

// Checks the UTF-8 form of single code points and the byte count of whole texts. Each row's code
// point is written into a four-byte buffer, the longest form there is, and must match both the
// bytes and the length worked out without writing.
struct CodePointForm {
    char32_t codePoint;
    std::string_view bytes;
};

// The boundaries of each length, and surrogate values, which get the form of their own value.
constexpr CodePointForm codePointForms[] = {
    {0x00, "\x00"sv},
    {0x7F, "\x7F"sv},
    {0x80, "\xC2\x80"sv},
    {0x7FF, "\xDF\xBF"sv},
    {0x800, "\xE0\xA0\x80"sv},
    {0xD800, "\xED\xA0\x80"sv},
    {0xDFFF, "\xED\xBF\xBF"sv},
    {0xFFFF, "\xEF\xBF\xBF"sv},
    {0x10000, "\xF0\x90\x80\x80"sv},
    {0x10FFFF, "\xF4\x8F\xBF\xBF"sv},
};

TEST(Utf8Form, EachLengthAndSurrogateValues) {
    for (const CodePointForm& row : codePointForms) {
        char out[4] = {};
        const std::size_t length = writeUtf8(row.codePoint, out);
        EXPECT_EQ(std::string_view(out, length), row.bytes) << std::hex << static_cast<unsigned>(row.codePoint);
        EXPECT_EQ(utf8Length(row.codePoint), row.bytes.size());
    }
}

// The count has to follow the replacing encoder, as a caller may size a buffer by it. A lone
// surrogate counts three bytes, the size of U+FFFD, and a pair four, so DE00 D83D DE00 counts 3 +
// 4 = 7.
TEST(Utf8Form, TextLengthMatchesTheReplacingEncoder) {
    const std::u16string_view texts[] = {
        u""sv,       u"plain"sv,         u"\u00E9\u4E2D"sv, u"\U0001F600x"sv,
        u"\xD800"sv, u"a\xDC00\xD800"sv, u"\xD83D"sv,       u"\xDE00\xD83D\xDE00"sv,
    };
    for (const std::u16string_view text : texts) EXPECT_EQ(utf8Length(text), encodeUtf8Replacing(text).size());
}

}  // namespace
