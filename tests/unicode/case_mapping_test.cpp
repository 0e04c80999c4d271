#include "halvik/unicode/case_mapping.h"

#include <gtest/gtest.h>

namespace halvik {
namespace {

TEST(CaseMapping, FullRootMappings) {
    struct Row {
        std::u16string_view input, lower, upper, title;
    };
    const Row rows[] = {
        {u"", u"", u"", u""},
        {u"straße", u"straße", u"STRASSE", u"Straße"},
        {u"İstanbul", u"i\u0307stanbul", u"İSTANBUL", u"İstanbul"},  // no Turkish rules
        {u"hello wORLD", u"hello world", u"HELLO WORLD", u"Hello World"},
        {u"ǆemal", u"ǆemal", u"ǄEMAL", u"ǅemal"},
        {u"\xD800x", u"\xD800x", u"\xD800X", u"\xD800X"},  // a lone surrogate stays
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.input.size() << " code units");
        EXPECT_EQ(lowercaseString(row.input), row.lower);
        EXPECT_EQ(uppercaseString(row.input), row.upper);
        EXPECT_EQ(capitalizedString(row.input), row.title);
    }
}

}  // namespace
}  // namespace halvik
