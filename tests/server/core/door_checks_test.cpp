// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The handler names a script job may carry.
#include "core/door_checks.h"

#include <gtest/gtest.h>

#include <string_view>

#include "halvik/unicode/encodings.h"

namespace halvik::server {
namespace {

TEST(IsLuaIdentifier, AsciiLettersDigitsAndUnderscoreButNoReservedWord) {
    struct Row {
        std::u16string_view name;
        bool identifier;
    };
    constexpr Row rows[] = {
        {u"run", true},
        {u"_", true},
        {u"_G", true},
        {u"Process_Files2", true},
        {u"zZ09_", true},
        {u"", false},
        {u"2run", false},  // a digit first
        {u"run-it", false},
        {u"run it", false},
        {u"end", false},  // reserved words, which are case-sensitive
        {u"End", true},
        {u"goto", false},
        {u"\u00E9t\u00E9", false},  // letters, but not ASCII
        {u"r\u0175n", false},       // U+0175's low byte is 'u'
        {u"\u0161", false},         // U+0161's low byte is 'a'
        {u"r@n", false},
        {u"r[n", false},
        {u"r`n", false},
        {u"r{n", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(encodeUtf8Replacing(row.name));
        EXPECT_EQ(isLuaIdentifier(row.name), row.identifier);
    }
}

}  // namespace
}  // namespace halvik::server
