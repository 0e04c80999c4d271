// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/unicode/comparison.h"

#include <gtest/gtest.h>

namespace halvik {
namespace {

// Reduces a comparison result to -1, 0 or 1, so the tests rely on its sign and not on its size.
int sign(int x) { return (x > 0) - (x < 0); }

// Folding may change the length, so U+00DF equals "SS", and the order is that of the folded texts.
// Accents still count, and unpaired surrogates are compared as they are.
TEST(CompareNoCase, FullFolding) {
    struct Row {
        std::u16string_view a, b;
        int order;
    };
    const Row rows[] = {
        {u"", u"", 0},
        {u"abc", u"ABC", 0},
        {u"abc", u"abd", -1},
        {u"ABD", u"abc", 1},
        {u"ab", u"abc", -1},
        {u"straße", u"STRASSE", 0},
        {u"\u212A", u"k", 0},
        {u"Müller", u"MÜLLER", 0},
        {u"Müller", u"Muller", 1},
        {u"x\U00010400", u"x\U00010428", 0},  // Deseret capital and small letter
        {u"\xD800", u"\xD800", 0},
        {u"a\xD800", u"a\xDC00", -1},
        {u"Z", u"a", 1},  // folded: 'z' after 'a'
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.a.size() << "/" << row.b.size());
        EXPECT_EQ(sign(compareNoCase(row.a, row.b)), row.order);
        // Swapping the arguments must reverse the order, and equalsNoCase must agree with a result
        // of zero.
        EXPECT_EQ(sign(compareNoCase(row.b, row.a)), -row.order);
        EXPECT_EQ(equalsNoCase(row.a, row.b), row.order == 0);
    }
}

}  // namespace
}  // namespace halvik
