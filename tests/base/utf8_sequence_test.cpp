// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "base/utf8_sequence.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace halvik {
namespace {

using namespace std::string_view_literals;

TEST(Utf8Sequence, WellFormedAndMaximalSubparts) {
    struct Row {
        std::string_view bytes;
        std::size_t at;
        char32_t point;  // U+FFFD where ill-formed
        std::size_t length;
        bool wellFormed;
    };
    constexpr Row rows[] = {
        // The first and last code point of each length.
        {"\x00"sv, 0, 0x00, 1, true},
        {"\x7F"sv, 0, 0x7F, 1, true},
        {"\xC2\x80"sv, 0, 0x80, 2, true},
        {"\xDF\xBF"sv, 0, 0x7FF, 2, true},
        {"\xE0\xA0\x80"sv, 0, 0x800, 3, true},
        {"\xEF\xBF\xBF"sv, 0, 0xFFFF, 3, true},
        {"\xF0\x90\x80\x80"sv, 0, 0x10000, 4, true},
        {"\xF4\x8F\xBF\xBF"sv, 0, 0x10FFFF, 4, true},
        // Around the surrogates.
        {"\xED\x9F\xBF"sv, 0, 0xD7FF, 3, true},
        {"\xEE\x80\x80"sv, 0, 0xE000, 3, true},
        {"\xED\xA0\x80"sv, 0, 0xFFFD, 1, false},
        {"\xED\xBF\xBF"sv, 0, 0xFFFD, 1, false},
        // Bytes that begin no sequence.
        {"\x80"sv, 0, 0xFFFD, 1, false},
        {"\xBF\x80"sv, 0, 0xFFFD, 1, false},
        {"\xC0\xAF"sv, 0, 0xFFFD, 1, false},
        {"\xC1\xBF"sv, 0, 0xFFFD, 1, false},
        {"\xF5\x80\x80\x80"sv, 0, 0xFFFD, 1, false},
        {"\xFF"sv, 0, 0xFFFD, 1, false},
        // Overlong forms and values past U+10FFFF end at their second byte.
        {"\xE0\x9F\xBF"sv, 0, 0xFFFD, 1, false},
        {"\xF0\x8F\xBF\xBF"sv, 0, 0xFFFD, 1, false},
        {"\xF4\x90\x80\x80"sv, 0, 0xFFFD, 1, false},
        // Cut short, by the end or by a byte that cannot follow: the subpart read so far.
        {"\xC3"sv, 0, 0xFFFD, 1, false},
        {"\xE2\x82"sv, 0, 0xFFFD, 2, false},
        {"\xE2\x82x"sv, 0, 0xFFFD, 2, false},
        {"\xF0\x9F\x98"sv, 0, 0xFFFD, 3, false},
        {"\xF0\x9F\x98\xC3\xA9"sv, 0, 0xFFFD, 3, false},
        {"\xF0\x9F"sv, 0, 0xFFFD, 2, false},
        {"\xC3x"sv, 0, 0xFFFD, 1, false},
        // Read at an index, up to the end of the view.
        {"ab\xC3\xA9"sv, 2, 0xE9, 2, true},
        {"ab\xC3\xA9"sv, 3, 0xFFFD, 1, false},
        {"\xE2\x82\xAC\xE2\x82"sv, 3, 0xFFFD, 2, false},
        {"\xE2\x82\xAC\xE2\x82"sv.substr(0, 4), 3, 0xFFFD, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.bytes) + " at " + std::to_string(row.at));
        const utf8::Sequence sequence = utf8::readSequence(row.bytes, row.at);
        EXPECT_EQ(sequence.point, row.point);
        EXPECT_EQ(sequence.length, row.length);
        EXPECT_EQ(sequence.wellFormed, row.wellFormed);
    }
}

// The Unicode standard's example of U+FFFD substitution of maximal subparts (its table 3-8):
// stepping over the bytes gives one sequence for each character or U+FFFD it lists.
TEST(Utf8Sequence, StepsLikeTheStandardsExample) {
    const std::string_view bytes = "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64"sv;
    const std::vector<char32_t> expected = {0x61, 0xFFFD, 0xFFFD, 0xFFFD, 0x62, 0xFFFD, 0x63, 0xFFFD, 0xFFFD, 0x64};
    std::vector<char32_t> read;
    for (std::size_t at = 0; at < bytes.size();) {
        const utf8::Sequence sequence = utf8::readSequence(bytes, at);
        read.push_back(sequence.point);
        at += sequence.length;
    }
    EXPECT_EQ(read, expected);
}

}  // namespace
}  // namespace halvik
