// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/text/replacing.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace halvik {
namespace {

using testing::traceable;

// Checks removal and replacement of single units, sets of units and substrings. Every operation
// comes in two forms, one that edits a string in place and one that returns a new string, and each
// row runs both against the same expected result, so the two cannot drift apart. Matching works on
// code units, which is why even a lone surrogate can be removed, and removal distinguishes case.
TEST(RemoveCharacters, DeletesEveryOccurrence) {
    struct Row {
        std::u16string_view text;
        unichar character;
        std::u16string_view result;
        // clang-format off
    } rows[] = {
        {u"--a-b--", u'-', u"ab"}, {u"---", u'-', u""}, {u"", u'-', u""},
        {u"abc", u'x', u"abc"},    {u"Aa", u'a', u"A"},  {u"a\xD800" u"b\xD800", u'\xD800', u"ab"},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(traceable(row.text));
        // The edit needs a string of its own, since row.text is only a view of a literal and is
        // read again for the returning form.
        std::u16string inPlace(row.text);
        removeCharacters(inPlace, row.character);
        EXPECT_EQ(inPlace, row.result);
        EXPECT_EQ(stringByRemovingCharacters(row.text, row.character), row.result);
    }
}

// The order of the members does not matter: " ." and ". " give the same result. An absent set and
// an empty one both leave the text as it was.
TEST(RemoveCharactersOfString, DeletesEveryMemberOfTheSet) {
    struct Row {
        std::u16string_view text;
        std::optional<std::u16string_view> set;
        std::u16string_view result;
    } rows[] = {
        {u"a. b .c", u" .", u"abc"},       {u"a. b .c", u". ", u"abc"}, {u"a. b .c", std::nullopt, u"a. b .c"},
        {u"a. b .c", u"", u"a. b .c"},     {u"", u"ab", u""},           {u"x\u20ACy\u00E9z", u"\u20AC\u00E9", u"xyz"},
        {u"\u20AC\u20AC", u"\u20AC", u""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(traceable(row.text));
        std::u16string inPlace(row.text);
        removeCharactersOfString(inPlace, row.set);
        EXPECT_EQ(inPlace, row.result);
        EXPECT_EQ(stringByRemovingCharactersOfString(row.text, row.set), row.result);
    }
}

// Ignoring case affects only the search. The new unit is written as given, so "Aa" with 'a' to 'x'
// becomes "xx", not "Xx".
TEST(ReplaceCharacter, ExactOrCaseInsensitive) {
    struct Row {
        std::u16string_view text;
        unichar character, withCharacter;
        bool caseSensitive;
        std::u16string_view result;
    } rows[] = {
        {u"a/b/c", u'/', u':', true, u"a:b:c"}, {u"Aa", u'a', u'b', true, u"Ab"}, {u"Aa", u'a', u'x', false, u"xx"},
        {u"Aa", u'a', u'x', true, u"Ax"},       {u"", u'a', u'x', false, u""},    {u"abc", u'x', u'y', false, u"abc"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(traceable(row.text));
        std::u16string inPlace(row.text);
        replaceCharacter(inPlace, row.character, row.withCharacter, row.caseSensitive);
        EXPECT_EQ(inPlace, row.result);
        EXPECT_EQ(stringByReplacingCharacter(row.text, row.character, row.withCharacter, row.caseSensitive),
                  row.result);
    }
}

// In "aaa" the match covers units 0 and 1 and the search goes on at 2, leaving "ba". Inserted text
// is not searched again, or "ab" to "abab" would never finish. An empty target changes nothing.
TEST(ReplaceString, LeftToRightWithoutOverlap) {
    struct Row {
        std::u16string_view text, target, replacement;
        bool caseSensitive;
        std::u16string_view result;
    } rows[] = {
        {u"aaa", u"aa", u"b", true, u"ba"},          {u"ab", u"ab", u"abab", true, u"abab"},
        {u"ab AB aB", u"Ab", u"x", false, u"x x x"}, {u"ab AB aB", u"Ab", u"x", true, u"ab AB aB"},
        {u"abc", u"", u"x", true, u"abc"},           {u"", u"a", u"x", true, u""},
        {u"a/b/c", u"/", u"", true, u"abc"},         {u"~/x~", u"~", u"-", true, u"-/x-"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(traceable(row.text) + " / " + traceable(row.target));
        std::u16string inPlace(row.text);
        replaceString(inPlace, row.target, row.replacement, row.caseSensitive);
        EXPECT_EQ(inPlace, row.result);
        EXPECT_EQ(stringByReplacingString(row.text, row.target, row.replacement, row.caseSensitive), row.result);
    }
}

}  // namespace
}  // namespace halvik
