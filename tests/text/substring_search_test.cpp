// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/text/substring_search.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace halvik {
namespace {

using testing::utf8;

// Each row is one call with the range it must return. A forward search begins at the end of the
// selection and a backward one stops at its start; wrap then tries the part on the other side. A
// match may not overlap the selection: in "aaaa" with {1, 2} selected, one "a" is left on each
// side, so even the wrapping search finds nothing.
TEST(FindString, LooksPastTheSelection) {
    struct Row {
        std::u16string_view text;
        // A missing search text and an empty one must both give NotFoundRange, not an empty match
        // at the selection.
        std::optional<std::u16string_view> search;
        // The selection may reach past the text and is cut to it. {100, 5} in "abcabc" becomes an
        // empty selection at 6, so the backward search sees the whole text and returns {3, 3}.
        Range selection;
        // These stand in the order in which findString takes them. With nonLiteral, canonically
        // equal spellings match, and the result measures the text, not the search: "e" plus U+0301
        // finds the single U+00E9 as {3, 1}.
        bool caseSensitive, nonLiteral, forward, wrap;
        Range expected;
    };
    const Row rows[] = {
        {u"abcabc", u"abc", {0, 3}, true, false, true, false, {3, 3}},
        {u"abcabc", u"abc", {3, 3}, true, false, true, true, {0, 3}},
        {u"abcabc", u"abc", {3, 3}, true, false, true, false, NotFoundRange},
        {u"abcabc", u"abc", {3, 3}, true, false, false, false, {0, 3}},
        {u"abcabc", u"abc", {0, 3}, true, false, false, true, {3, 3}},
        {u"abcabc", u"abc", {0, 3}, true, false, false, false, NotFoundRange},
        {u"abcabc", u"abc", {0, 0}, true, false, true, true, {0, 3}},  // whole text, once
        {u"xabc", u"abc", {0, 0}, true, false, true, true, {1, 3}},
        {u"abcabc", u"abc", {6, 0}, true, false, false, true, {3, 3}},      // nearest before the end
        {u"abc", u"abc", {1, 2}, true, false, false, true, NotFoundRange},  // selection ends at the end
        {u"aaaa", u"aa", {1, 2}, true, false, true, false, NotFoundRange},  // overlaps are not found
        {u"aaaa", u"aa", {1, 2}, true, false, false, false, NotFoundRange},
        {u"aaaa", u"aa", {1, 2}, true, false, true, true, NotFoundRange},
        {u"xABCx", u"abc", {0, 0}, false, false, true, false, {1, 3}},
        {u"xABCx", u"abc", {0, 0}, true, false, true, false, NotFoundRange},
        {u"ab abAB", u"ab", {7, 0}, false, false, false, false, {5, 2}},  // backwards: the last one
        {u"caf\u00E9", u"e\u0301", {0, 0}, true, true, true, false, {3, 1}},
        {u"caf\u00E9", u"e\u0301", {0, 0}, true, false, true, false, NotFoundRange},
        {u"abc", std::nullopt, {0, 0}, true, false, true, true, NotFoundRange},
        {u"abc", u"", {0, 0}, true, false, true, true, NotFoundRange},
        {u"abcabc", u"abc", {4, 100}, true, false, false, false, {0, 3}},  // selection cut at the end
        {u"abcabc", u"abc", {100, 5}, true, false, false, false, {3, 3}},
    };
    for (const Row& row : rows) {
        // Many rows share the same text, so the selection, direction and wrapping are traced too.
        SCOPED_TRACE(utf8(row.text) + " sel " + std::to_string(row.selection.location) + "," +
                     std::to_string(row.selection.length) + (row.forward ? " fwd" : " back") +
                     (row.wrap ? " wrap" : ""));
        EXPECT_EQ(
            findString(row.text, row.search, row.selection, row.caseSensitive, row.nonLiteral, row.forward, row.wrap),
            row.expected);
        // The shorter overload has no nonLiteral argument and must act as the literal search. Rows
        // that set nonLiteral are left out, because their expected range can differ from the
        // literal one.
        if (!row.nonLiteral) {
            EXPECT_EQ(findString(row.text, row.search, row.selection, row.caseSensitive, row.forward, row.wrap),
                      row.expected);
        }
    }
}

// Each result is passed back as the next selection, the way a "find next" command works. This
// holds only because the search begins after the selection and does not find the selected match
// again.
TEST(FindString, RepeatedForwardSearchVisitsEveryOccurrenceThenWraps) {
    const std::u16string_view text = u"one two one three one";
    // An empty selection at 0 leaves the whole text ahead, so the occurrence at 0 is found first.
    Range selection{0, 0};
    std::vector<uint32_t> found;
    // Three rounds reach the occurrences at 0, 8 and 18. In the fourth the selection {18, 3} ends
    // at the end of the text, so the search wraps to 0.
    for (int i = 0; i < 4; ++i) {
        selection = findString(text, u"one", selection, true, true, true);
        found.push_back(selection.location);
    }
    EXPECT_EQ(found, (std::vector<uint32_t>{0, 8, 18, 0}));
}

TEST(ContainsSubstring, AllThreeForms) {
    struct Row {
        std::u16string_view text;
        std::optional<std::u16string_view> search;
        // One expected value for each way of matching. U+00DF is found by "SS" as soon as case is
        // ignored, so folding may change the length, while "e" plus U+0301 matches U+00C9 only
        // when the search is non-literal as well.
        bool plain, caseInsensitive, nonLiteralCaseInsensitive;
    };
    const Row rows[] = {
        {u"Hello", u"ell", true, true, true},
        {u"Hello", u"ELL", false, true, true},
        {u"", u"a", false, false, false},
        {u"", u"", false, false, false},
        {u"Hello", u"", false, false, false},
        {u"Hello", std::nullopt, false, false, false},
        {u"Stra\u00DFe", u"STRASSE", false, true, true},
        {u"Caf\u00C9", u"cafe\u0301", false, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(utf8(row.text));
        EXPECT_EQ(containsSubstring(row.text, row.search), row.plain);
        // Passing true, or true and false, must equal the two-argument call: by default the search
        // is case-sensitive and literal.
        EXPECT_EQ(containsSubstring(row.text, row.search, true), row.plain);
        EXPECT_EQ(containsSubstring(row.text, row.search, false), row.caseInsensitive);
        EXPECT_EQ(containsSubstring(row.text, row.search, true, false), row.plain);
        EXPECT_EQ(containsSubstring(row.text, row.search, false, true), row.nonLiteralCaseInsensitive);
    }
}

}  // namespace
}  // namespace halvik
