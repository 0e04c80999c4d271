// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/unicode/substring_matching.h"

#include <gtest/gtest.h>

namespace halvik {
namespace {

// Each row searches `text` for `pattern` inside `within` and expects a range counted from the
// start of `text`, not of `within`: {1, 5} of "abcabc" still reports {3, 3}. With {1, 4} only
// "bcab" is in reach, so nothing is found.
TEST(FindString, Options) {
    struct Row {
        std::u16string_view text, pattern;
        Range within;
        // A bit mask: a row can join values with |, as the one that ignores both case and
        // composition does.
        uint32_t options;
        // Its length is that of the matched text, which can differ from the pattern's: the six
        // units of "Straße" match the seven of "STRASSE".
        Range expected;
    };
    const Row rows[] = {
        {u"abcabc", u"abc", {0, 6}, LiteralSearch, {0, 3}},
        {u"abcabc", u"abc", {0, 6}, BackwardsSearch, {3, 3}},
        {u"abcabc", u"abc", {1, 5}, LiteralSearch, {3, 3}},
        {u"abcabc", u"abc", {1, 4}, LiteralSearch, NotFoundRange},
        {u"abcabc", u"", {0, 6}, LiteralSearch, NotFoundRange},
        {u"", u"a", {0, 0}, LiteralSearch, NotFoundRange},
        {u"xABC", u"abc", {0, 4}, LiteralSearch, NotFoundRange},
        {u"xABC", u"abc", {0, 4}, CaseInsensitiveSearch, {1, 3}},
        {u"Straße!", u"STRASSE", {0, 7}, CaseInsensitiveSearch, {0, 6}},
        {u"STRASSE", u"straße", {0, 7}, CaseInsensitiveSearch, {0, 7}},
        {u"ß", u"s", {0, 1}, CaseInsensitiveSearch, NotFoundRange},  // no match inside one letter's folding
        {u"e\u0301", u"é", {0, 2}, NonLiteralSearch, {0, 2}},
        {u"é", u"e\u0301", {0, 1}, NonLiteralSearch, {0, 1}},
        {u"é", u"e\u0301", {0, 1}, LiteralSearch, NotFoundRange},
        {u"e\u0301", u"e", {0, 2}, NonLiteralSearch, NotFoundRange},  // not inside a combining sequence
        {u"e\u0301", u"e", {0, 2}, LiteralSearch, {0, 1}},
        {u"xÉ", u"e\u0301", {0, 2}, NonLiteralSearch | CaseInsensitiveSearch, {1, 1}},
        {u"aXa", u"A", {0, 3}, CaseInsensitiveSearch | BackwardsSearch, {2, 1}},
        {u"\u212Aé\u212A", u"k", {0, 3}, CaseInsensitiveSearch | BackwardsSearch, {2, 1}},
        {u"abc", u"c", {1, 100}, LiteralSearch, {2, 1}},  // clamped
    };
    for (const Row& row : rows) {
        // EXPECT failures do not end the loop, so this trace is what tells which row a failure
        // belongs to.
        SCOPED_TRACE(testing::Message() << "options " << row.options << ", " << row.text.size() << " code units");
        const Range found = findString(row.text, row.pattern, row.within, row.options);
        EXPECT_EQ(found.location, row.expected.location);
        EXPECT_EQ(found.length, row.expected.length);
    }
}

// The string is changed in place and the number of replacements returned. Scanning goes on behind
// each replaced piece: "aaa" loses its first "aa" and keeps the last "a", giving "ba", and
// replacing "ab" by "abab" counts 1 because the new text is not searched again.
TEST(ReplaceOccurrences, LeftToRightWithoutOverlap) {
    struct Row {
        std::u16string_view text, target, replacement;
        uint32_t options;
        std::u16string_view expected;
        uint32_t count;
    };
    // Rows with count 0 expect the input back unchanged, the one with an empty target included. An
    // empty replacement deletes, so "--a--" becomes "a" with count 4.
    const Row rows[] = {
        {u"aaa", u"aa", u"b", LiteralSearch, u"ba", 1},
        {u"ab", u"ab", u"abab", LiteralSearch, u"abab", 1},
        {u"ab AB aB", u"Ab", u"x", CaseInsensitiveSearch, u"x x x", 3},
        {u"ab AB aB", u"Ab", u"x", LiteralSearch, u"ab AB aB", 0},
        {u"abc", u"", u"x", LiteralSearch, u"abc", 0},
        {u"", u"a", u"x", LiteralSearch, u"", 0},
        {u"--a--", u"-", u"", LiteralSearch, u"a", 4},
        {u"Fuß FUSS", u"fuss", u"x", CaseInsensitiveSearch, u"x x", 2},
        {u"e\u0301 é", u"é", u"E", NonLiteralSearch, u"E E", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.text.size() << " code units, options " << row.options);
        // The call edits its argument, so each row needs a string of its own rather than the view.
        std::u16string text(row.text);
        EXPECT_EQ(replaceOccurrences(text, row.target, row.replacement, row.options), row.count);
        EXPECT_EQ(text, row.expected);
    }
}

}  // namespace
}  // namespace halvik
