// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/text/base64.h"

#include <gtest/gtest.h>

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
        {u"Man is", u"TWFuIGlz"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(traceable(row.text));
        EXPECT_EQ(encodebase64(row.text), row.encoded);
    }
}

}  // namespace
}  // namespace halvik
