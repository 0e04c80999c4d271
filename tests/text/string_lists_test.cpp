// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/text/string_lists.h"

#include <gtest/gtest.h>

#include <vector>

#include "halvik/types.h"
#include "test_support.h"

namespace halvik {
namespace {

using testing::utf8;

// Checks the search for a string in a list, literally and without regard to case. Both searches
// return the index of the last match, so "a" in {a, b, a} gives 2, or NotFound. The two contains
// functions must agree with them on every row.
TEST(IndexOfStringEqualTo, FindsTheLastMatch) {
    const std::vector<std::u16string> aba{u"a", u"b", u"a"};
    const std::vector<std::u16string> media{u"Mp3", u"ogg"};
    const std::vector<std::u16string> withEmpty{u"x", u""};
    const std::vector<std::u16string> none;
    const std::vector<std::u16string> sharp{u"stra\u00DFe"};
    struct Row {
        // Rows point at the lists above rather than copying them, so those must stay alive through
        // the loop.
        const std::vector<std::u16string>* list;
        std::optional<std::u16string_view> text;
        uint32_t literal, noCase;
    };
    // Empty text matches only an empty element, and an absent text matches nothing.
    const Row rows[] = {
        {&aba, u"a", 2, 2},
        {&aba, u"A", NotFound, 2},
        {&media, u"MP3", NotFound, 0},
        {&media, u"ogg", 1, 1},
        {&media, u"", NotFound, NotFound},
        {&withEmpty, u"", 1, 1},
        {&media, std::nullopt, NotFound, NotFound},
        {&none, u"a", NotFound, NotFound},
        {&sharp, u"STRASSE", NotFound, NotFound},  // lengths differ before folding
        {&sharp, u"STRA\u00DFE", NotFound, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text ? utf8(*row.text) : "absent");
        EXPECT_EQ(indexOfStringEqualTo(*row.list, row.text), row.literal);
        EXPECT_EQ(indexOfStringEqualToNoCase(*row.list, row.text), row.noCase);
        EXPECT_EQ(containsString(*row.list, row.text), row.literal != NotFound);
        EXPECT_EQ(containsStringNoCase(*row.list, row.text), row.noCase != NotFound);
    }
}

}  // namespace
}  // namespace halvik
