// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/path/natural_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "../text/test_support.h"
#include "halvik/chars/case_tables.h"
#include "halvik/path/components.h"

namespace halvik {
namespace {

using testing::traceable;

using Order = int32_t (*)(std::u16string_view, std::optional<std::u16string_view>);

TEST(NaturalOrder, ExactSignAndSize) {
    struct Row {
        std::u16string_view name;
        std::optional<std::u16string_view> other;
        int32_t literal, caseInsensitive, nonUmlauted;
    } rows[] = {
        {u"file2", u"file10", -1, -1, -1},
        // Long enough for the shared start to be found in blocks, the numbers inside the first.
        {u"file2 copy.txt", u"file10 copy.txt", -1, -1, -1},
        {u"file10 copy.txt", u"file2 copy.txt", 1, 1, 1},
        {u"Track 0009 of 12.mp3", u"track 10 of 12.mp3", -32, -1, -1},
        {u"file10", u"file2", 1, 1, 1},
        {u"file10", u"file10", 0, 0, 0},
        {u"a007b", u"a7b", 2, 2, 2},
        {u"abc", u"abd", -1, -1, -1},
        {u"abc", u"ab", 1, 1, 1},
        {u"", u"a", -1, -1, -1},
        {u"", u"", 0, 0, 0},
        {u"a", std::nullopt, -1, -1, -1},
        {u"", std::nullopt, -1, -1, -1},
        {u"File", u"file", -32, 0, 0},
        {u"\u00C4pfel", u"apfel", 0xC4 - 'a', 0xC4 - 'A', 0},
        {u"x9", u"x10", -1, -1, -1},
        {u"x 9", u"x10", -17, -17, -17},
        {u"7", u"007", 0 - 2, -2, -2},
        {u"a1", u"a", 1, 1, 1},
        {u"1a", u"1", 1, 1, 1},
        {u"\u0661", u"1", 0x661 - '1', 0x661 - '1', 0x661 - '1'},  // only ASCII digits are numbers
        {u"x4294967296", u"x5", 1, 1, 1},                          // no wrap-around past 2^32 - 1
        {u"x4294967296", u"x0", 1, 1, 1},
        {u"x18446744073709551616", u"x4294967296", 1, 1, 1},
        {u"x0004294967296", u"x4294967296", 3, 3, 3},
        {u"\xD800", u"\xDC00", 0xD800 - 0xDC00, 0xD800 - 0xDC00, 0xD800 - 0xDC00},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(traceable(row.name) + " <> " + (row.other ? traceable(*row.other) : "absent"));
        EXPECT_EQ(compareWithLastPathComponent(row.name, row.other), row.literal);
        EXPECT_EQ(caseInsensitiveCompareWithLastPathComponent(row.name, row.other), row.caseInsensitive);
        EXPECT_EQ(nonUmlautedCaseInsensitiveCompareWithLastPathComponent(row.name, row.other), row.nonUmlauted);
    }
}

TEST(NaturalOrder, IsAntisymmetricAndSortsNumbersByValue) {
    const std::vector<std::u16string> names = {u"img12.png", u"IMG2.png", u"img02.png",  u"img1.png", u"\u00E4rger",
                                               u"Arger",     u"b",        u"img100.png", u""};
    for (Order order : {compareWithLastPathComponent, caseInsensitiveCompareWithLastPathComponent,
                        nonUmlautedCaseInsensitiveCompareWithLastPathComponent}) {
        for (const std::u16string& a : names)
            for (const std::u16string& b : names) {
                SCOPED_TRACE(traceable(a) + " <> " + traceable(b));
                const int32_t ab = order(a, b), ba = order(b, a);
                EXPECT_EQ(ab<0, ba> 0);
                EXPECT_EQ(ab == 0, ba == 0);
            }
    }
    std::vector<std::u16string> sorted = {u"img12.png", u"img2.png", u"img100.png", u"img1.png"};
    std::sort(sorted.begin(), sorted.end(), [](const std::u16string& a, const std::u16string& b) {
        return caseInsensitiveCompareWithLastPathComponent(a, b) < 0;
    });
    EXPECT_EQ(sorted, (std::vector<std::u16string>{u"img1.png", u"img2.png", u"img12.png", u"img100.png"}));
}

// The steps of the natural order one code unit at a time, with exact (64-bit) digit values; the
// names here are short enough that no value overflows.
int32_t stepwiseNaturalOrder(std::u16string_view r, std::u16string_view a, unichar (*fold)(unichar)) {
    const std::size_t m = r.size(), n = a.size();
    const auto digit = [](unichar c) { return c >= u'0' && c <= u'9'; };
    for (std::size_t i = 0, j = 0; i < m && j < n; ++i, ++j) {
        if (digit(r[i]) && digit(a[j])) {
            uint64_t x = r[i] - u'0', y = a[j] - u'0';
            while (i + 1 < m && digit(r[i + 1])) x = x * 10 + (r[++i] - u'0');
            while (j + 1 < n && digit(a[j + 1])) y = y * 10 + (a[++j] - u'0');
            if (x != y) return x < y ? -1 : 1;
            continue;
        }
        if (const int32_t d = int32_t{fold(r[i])} - int32_t{fold(a[j])}) return d;
    }
    return static_cast<int32_t>(m) - static_cast<int32_t>(n);
}

// Each order with the folding its steps use.
struct Variant {
    Order order;
    unichar (*fold)(unichar);
};
const Variant variants[] = {
    {compareWithLastPathComponent, [](unichar c) { return c; }},
    {caseInsensitiveCompareWithLastPathComponent, toUpper},
    {nonUmlautedCaseInsensitiveCompareWithLastPathComponent, umlautsToUpperAscii},
};

TEST(NaturalOrder, AgreesWithTheStepsOneCodeUnitAtATime) {
    // Long shared starts, digits and letters of both cases, so that the block-wise shortcuts
    // meet every kind of first difference at every position.
    const std::u16string_view alphabet = u"aAzZbB019 ._@[`{\u00C4\u00E4\u00DF\u017F";
    uint32_t state = 7;
    const auto next = [&state] { return (state = state * 1664525u + 1013904223u) >> 8; };
    for (int round = 0; round < 20000; ++round) {
        std::u16string a, b;
        const std::size_t shared = next() % 20;
        for (std::size_t k = 0; k < shared; ++k) a += alphabet[next() % alphabet.size()];
        b = a;
        for (char16_t& c : b)  // the same start, ASCII letters sometimes in the other case
            if (next() % 3 == 0 && ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) c ^= 0x20;
        for (std::size_t k = next() % 5; k > 0; --k) a += alphabet[next() % alphabet.size()];
        for (std::size_t k = next() % 5; k > 0; --k) b += alphabet[next() % alphabet.size()];
        for (const Variant& variant : variants) {
            SCOPED_TRACE(traceable(a) + " <> " + traceable(b));
            ASSERT_EQ(variant.order(a, b), stepwiseNaturalOrder(a, b, variant.fold));
        }
    }
}

// Two names that share a start of every length (ASCII letters in the other case in one of
// them), then differ in a number or end in one, so that the first difference and the digit run
// around it fall at every offset of the blocks, the last partial block included.
TEST(NaturalOrder, NumbersAfterEveryLengthOfSharedStart) {
    const std::pair<std::u16string_view, std::u16string_view> numbers[] = {
        {u"7", u"12"},
        {u"007", u"7"},
        {u"10", u"9"},
        {u"0", u"00"},
        {u"123", u"124"},
        {u"5", u"x"},
        {u"", u"1"},
        {u"19", u"1a"},
        {u"0012", u"013"},
        // runs longer than a block, and of a block and one more
        {u"123456789012", u"123456789013"},
        {u"99999999", u"100000000"},
        {u"0000000012345678", u"12345679"}};
    const std::u16string_view ends[] = {u"", u".mp3", u" (2).txt"};
    for (std::size_t shared = 0; shared <= 30; ++shared) {
        std::u16string startA, startB;
        for (std::size_t k = 0; k < shared; ++k) {
            const auto letter = static_cast<char16_t>(k % 7 == 6 ? u'0' + k % 10 : u'a' + k % 26);
            startA += letter;
            startB += k % 3 == 0 && letter >= u'a' ? static_cast<char16_t>(letter - 0x20) : letter;
        }
        for (const auto& [numberA, numberB] : numbers) {
            for (const std::u16string_view end : ends) {
                const std::u16string a = startA + std::u16string(numberA) + std::u16string(end);
                const std::u16string b = startB + std::u16string(numberB) + std::u16string(end);
                SCOPED_TRACE(traceable(a) + " <> " + traceable(b));
                for (const Variant& variant : variants) {
                    ASSERT_EQ(variant.order(a, b), stepwiseNaturalOrder(a, b, variant.fold));
                    ASSERT_EQ(variant.order(b, a), stepwiseNaturalOrder(b, a, variant.fold));
                }
            }
        }
    }
}

TEST(NaturalOrder, AsciiCaseAloneMakesNoDifferenceToTheFoldingOrders) {
    // Long names, so that the difference lies inside the blocks compared eight code units at once.
    for (char16_t small = u'a'; small <= u'z'; ++small) {
        const char16_t capital = static_cast<char16_t>(small - 0x20);
        for (std::size_t at : {0u, 5u, 9u}) {
            std::u16string a = u"name-of-a-file.txt", b = a;
            a[at] = small;
            b[at] = capital;
            SCOPED_TRACE(traceable(a) + " <> " + traceable(b));
            EXPECT_EQ(caseInsensitiveCompareWithLastPathComponent(a, b), 0);
            EXPECT_EQ(nonUmlautedCaseInsensitiveCompareWithLastPathComponent(a, b), 0);
            EXPECT_EQ(compareWithLastPathComponent(a, b), 0x20);
        }
    }
}

// A separator at every offset of paths up to five blocks long, trailing ones included: the last
// components compare as the names they are.
TEST(CompareLastPathComponent, SeparatorsAtEveryOffset) {
    const std::u16string_view others[] = {u"track7.mp3", u"dir/Track12.MP3", u"a/b/", u"/", u""};
    for (std::size_t length = 0; length <= 40; ++length) {
        for (std::size_t at = 0; at <= length; ++at) {
            std::u16string path;
            for (std::size_t k = 0; k < length; ++k) path += static_cast<char16_t>(k % 9 == 4 ? u'1' : u't');
            path.insert(at, 1, u'/');
            for (const std::u16string_view other : others) {
                SCOPED_TRACE(traceable(path) + " <> " + traceable(other));
                const std::u16string_view name = lastPathComponent(path), otherName = lastPathComponent(other);
                ASSERT_EQ(compareLastPathComponent(path, other), compareWithLastPathComponent(name, otherName));
                ASSERT_EQ(caseInsensitiveCompareLastPathComponent(other, path),
                          caseInsensitiveCompareWithLastPathComponent(otherName, name));
                ASSERT_EQ(nonUmlautedCaseInsensitiveCompareLastPathComponent(path, other),
                          nonUmlautedCaseInsensitiveCompareWithLastPathComponent(name, otherName));
            }
        }
    }
}

TEST(CompareLastPathComponent, ComparesTheNamesOnly) {
    EXPECT_EQ(compareLastPathComponent(u"/p/q/file2", u"/other/file10"), -1);
    EXPECT_EQ(compareLastPathComponent(u"/p/q/file2", std::nullopt), -1);
    EXPECT_EQ(compareLastPathComponent(u"/z/a/", u"/a/a"), 0);
    EXPECT_EQ(caseInsensitiveCompareLastPathComponent(u"/x/FILE", u"file"), 0);
    EXPECT_EQ(nonUmlautedCaseInsensitiveCompareLastPathComponent(u"/x/\u00C4", u"/y/a"), 0);
    EXPECT_EQ(nonUmlautedCaseInsensitiveCompareLastPathComponent(u"/x/\u00C4", std::nullopt), -1);
}

}  // namespace
}  // namespace halvik
