/*
 * Checks with a table of inputs that trimming takes whitespace and line breaks off both ends,
 * keeps those in between, and returns a view into the input rather than a copy.
 */
#include "halvik/unicode/whitespace.h"

#include <gtest/gtest.h>

namespace halvik {
namespace {

TEST(TrimmedWhitespaceAndNewlines, BothEnds) {
    struct Row {
        std::u16string_view input, expected;
    };
    const Row rows[] = {
        {u"", u""},
        {u" \t\r\n ", u""},
        {u"  a b \n", u"a b"},
        {u"\u0085a\u2029", u"a"},
        {u"\uFEFFa\u0003", u"\uFEFFa\u0003"},  // not whitespace to the platform
        {u"\u00A0a\u3000", u"a"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.input.size() << " code units");
        const std::u16string_view trimmed = trimmedWhitespaceAndNewlines(row.input);
        EXPECT_EQ(trimmed, row.expected);
        // An input of nothing but whitespace gives an empty view, and no position is asked of
        // that.
        if (!trimmed.empty()) {
            EXPECT_GE(trimmed.data(), row.input.data());  // a view into the receiver
            EXPECT_LE(trimmed.data() + trimmed.size(), row.input.data() + row.input.size());
        }
    }
}

}  // namespace
}  // namespace halvik
