// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/text/trimming.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "test_support.h"

namespace halvik {
namespace {

using testing::utf8;

// Compares addresses, not contents, so an equal copy stored elsewhere does not pass. An empty part
// is accepted wherever it points, since a text trimmed to nothing need not keep a pointer into the
// receiver.
bool isPartOf(std::u16string_view part, std::u16string_view text) {
    return part.empty() || (part.data() >= text.data() && part.data() + part.size() <= text.data() + text.size());
}

// Runs every text through the left, right and two-sided forms.
TEST(TrimmingSpaces, SidesAndClasses) {
    struct Row {
        std::u16string_view text;
        // Widens the set of trimmed characters. Without it a line feed stops the trimming, so "\n
        // a\n" comes back whole, with even its inner spaces kept. With it U+FEFF, U+0003, U+0085
        // and U+FFFC go as well as line feeds.
        bool andFeeds;
        std::u16string_view left, right, both;
    };
    const Row rows[] = {
        {u"", false, u"", u"", u""},
        {u"  a b  ", false, u"a b  ", u"  a b", u"a b"},
        {u"\n  a\n", false, u"\n  a\n", u"\n  a\n", u"\n  a\n"},
        {u"\n  a\n", true, u"a\n", u"\n  a", u"a"},
        {u" \t ", false, u"", u"", u""},
        {u" \t ", true, u"", u"", u""},
        {u"\u00A0\u3000x\u2003", false, u"x\u2003", u"\u00A0\u3000x", u"x"},
        {u"\uFEFF\u0003x\u0085\uFFFC", true, u"x\u0085\uFFFC", u"\uFEFF\u0003x", u"x"},
        {u"\uFEFFx", false, u"\uFEFFx", u"\uFEFFx", u"\uFEFFx"},
        {u"ab", true, u"ab", u"ab", u"ab"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(utf8(row.text) + (row.andFeeds ? " +feeds" : ""));
        EXPECT_EQ(stringByTrimmingSpacesOfLeftSideAndFeeds(row.text, row.andFeeds), row.left);
        EXPECT_EQ(stringByTrimmingSpacesOfRightSideAndFeeds(row.text, row.andFeeds), row.right);
        EXPECT_EQ(stringByTrimmingSpacesAndFeeds(row.text, row.andFeeds), row.both);
    }
}

TEST(TrimmingFeedsDigitsAndCharacters, Table) {
    struct Row {
        std::u16string_view text;
        // The functions take different arguments, so each is wrapped in a lambda with one common
        // signature and can sit in the same table.
        std::function<std::u16string_view(std::u16string_view)> trim;
        std::u16string_view expected;
    };
    // Works on the end of the text only: "\nab\n" keeps its leading feed. A space before the last
    // feed ends the trimming, so "ab \n" becomes "ab " with the space left in place.
    const auto feeds = [](std::u16string_view t) { return stringByTrimmingFeeds(t); };
    // Trims both ends and counts decimal digits of other scripts too, but not superscript two,
    // which is a number without being a decimal digit.
    const auto digits = [](std::u16string_view t) { return stringByTrimmingDigits(t); };
    // The three dash forms share the text "--a-b--", which shows that the dash between the letters
    // survives whichever side is trimmed.
    const auto dash = [](std::u16string_view t) { return stringByTrimmingCharacter(t, u'-'); };
    const auto dashPrefix = [](std::u16string_view t) { return stringByTrimmingPrefixCharacter(t, u'-'); };
    const auto dashSuffix = [](std::u16string_view t) { return stringByTrimmingSuffixCharacter(t, u'-'); };
    // The character is matched exactly: "Aa" loses its small letter and keeps the capital.
    const auto smallA = [](std::u16string_view t) { return stringByTrimmingCharacter(t, u'a'); };
    const Row rows[] = {
        {u"\nab\n", feeds, u"\nab"},
        {u"\n\n", feeds, u""},
        {u"ab", feeds, u"ab"},
        {u"ab\r\n\r\n", feeds, u"ab"},
        {u"ab\u2029\uFEFF", feeds, u"ab"},
        {u"ab \n", feeds, u"ab "},
        {u"", feeds, u""},
        {u"12ab34", digits, u"ab"},
        {u"1234", digits, u""},
        {u"", digits, u""},
        {u"\u0661a\u0662", digits, u"a"},  // Arabic-Indic digits
        {u"\u00B2a", digits, u"\u00B2a"},  // superscript two is no decimal digit
        {u"--a-b--", dash, u"a-b"},
        {u"---", dash, u""},
        {u"a", dash, u"a"},
        {u"", dash, u""},
        {u"--a-b--", dashPrefix, u"a-b--"},
        {u"--a-b--", dashSuffix, u"--a-b"},
        {u"---", dashPrefix, u""},
        {u"---", dashSuffix, u""},
        {u"Aa", smallA, u"A"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(utf8(row.text));
        EXPECT_EQ(row.trim(row.text), row.expected);
    }
}

// Results are positions in the whole text, not offsets into the range: " ab " with {0, 4} gives
// {1, 2}. Spaces outside the range play no part.
TEST(TrimSpacesInRange, TrimsInsideTheRange) {
    struct Row {
        std::u16string_view text;
        // May lie partly or wholly outside the text. {2, 100} in " ab " is cut to {2, 2} and then
        // trimmed to {2, 1}; {100, 5} becomes the empty range at the end, {4, 0}. With 0xFFFFFFFF
        // in both fields, location plus length does not fit in 32 bits, so a plain sum would wrap
        // round.
        Range range;
        bool andFeeds;
        // When everything in the range is trimmed, the result is empty and lies at the end of the
        // range, not at its start: {0, 2} over a space and a tab gives {2, 0}.
        Range expected;
        std::u16string_view string;
    };
    const Row rows[] = {
        {u" ab ", {0, 4}, false, {1, 2}, u"ab"},    {u" ab ", {1, 2}, false, {1, 2}, u"ab"},
        {u" ab ", {0, 1}, false, {1, 0}, u""},      {u" \t", {0, 2}, false, {2, 0}, u""},
        {u" \t", {0, 2}, true, {2, 0}, u""},        {u"x\n a \ny", {1, 5}, false, {1, 5}, u"\n a \n"},
        {u"x\n a \ny", {1, 5}, true, {3, 1}, u"a"}, {u"ab", {1, 0}, false, {1, 0}, u""},
        {u" ab ", {2, 100}, false, {2, 1}, u"b"},  // cut at the end of the text
        {u" ab ", {100, 5}, false, {4, 0}, u""},    {u" ab ", {0xFFFFFFFF, 0xFFFFFFFF}, true, {4, 0}, u""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(utf8(row.text) + " " + std::to_string(row.range.location) + "," +
                     std::to_string(row.range.length));
        EXPECT_EQ(trimSpacesInRange(row.text, row.range, row.andFeeds), row.expected);
        EXPECT_EQ(stringByTrimmingSpacesInRange(row.text, row.range, row.andFeeds), row.string);
        // trimWhiteSpacesInRange has no flag and must behave as the form with feeds, so only those
        // rows can be compared with it.
        if (row.andFeeds) {
            EXPECT_EQ(trimWhiteSpacesInRange(row.text, row.range), row.expected);
        }
    }
}

// This family takes in newlines without a flag, yet its set is not the one used with andFeeds
// above: U+FEFF and U+0003 stay here and are trimmed there.
TEST(TrimmingWhiteSpaces, UsesTheWhitespaceAndNewlineSet) {
    struct Row {
        std::u16string_view text, expected;
    };
    const Row rows[] = {
        {u"", u""},
        {u" \t\r\n x y \u0085\u2028", u"x y"},
        {u"\uFEFFx\u0003", u"\uFEFFx\u0003"},  // not whitespace for the text-string layer
        {u"xy", u"xy"},
        {u" \n ", u""},
        {u"\u00A0a\u3000", u"a"},
        {u"\u0085a\u2029", u"a"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(utf8(row.text));
        EXPECT_EQ(stringByTrimmingWhiteSpaces(row.text), row.expected);
        // The in-place form needs a string of its own to edit, because row.text only views a
        // literal. It must end up equal to the view that the other form returns.
        std::u16string edited(row.text);
        trimWhiteSpaces(edited);
        EXPECT_EQ(edited, row.expected);
    }
}

// The rows carry no expected text. The view-returning forms serve as the reference, and the table
// of dash rows above checks those against fixed results.
TEST(TrimmingCharacterInPlace, MatchesTheCopyingForms) {
    struct Row {
        std::u16string_view text;
        unichar c;
    };
    // Covers dashes on both sides, on one side, alone and absent, and the empty text, where an
    // edit at either end has nothing to remove.
    const Row rows[] = {{u"--a-b--", u'-'}, {u"---", u'-'}, {u"a", u'-'}, {u"", u'-'}, {u"-a", u'-'}, {u"a-", u'-'}};
    for (const Row& row : rows) {
        SCOPED_TRACE(utf8(row.text));
        // Three separate copies, as each call changes its argument and would otherwise hand
        // trimmed text to the next.
        std::u16string both(row.text), prefix(row.text), suffix(row.text);
        trimCharacter(both, row.c);
        trimPrefixCharacter(prefix, row.c);
        trimSuffixCharacter(suffix, row.c);
        EXPECT_EQ(both, stringByTrimmingCharacter(row.text, row.c));
        EXPECT_EQ(prefix, stringByTrimmingPrefixCharacter(row.text, row.c));
        EXPECT_EQ(suffix, stringByTrimmingSuffixCharacter(row.text, row.c));
    }
}

// Unlike trimming, removal also reaches digits inside the text: "a1b2" becomes "ab". Digits of
// other scripts go as well, while superscript two stays.
TEST(RemovingDigits, EveryDigitGoes) {
    struct Row {
        std::u16string_view text, expected;
    };
    const Row rows[] = {
        {u"", u""}, {u"a1b2", u"ab"}, {u"ab", u"ab"}, {u"12", u""}, {u"x\u0660\u0969y\u00B2", u"xy\u00B2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(utf8(row.text));
        EXPECT_EQ(stringByRemovingDigits(row.text), row.expected);
        std::u16string edited(row.text);
        removeDigits(edited);
        EXPECT_EQ(edited, row.expected);
    }
}

// Every trimming result is a part of its receiver, and trimming it again changes nothing.
TEST(TrimmingProperties, ResultIsAPartOfTheReceiverAndStable) {
    // Mixes a letter, a digit and a dash with spaces, feeds and the characters on which the
    // trimming sets differ, so short random texts often have something to trim at either end.
    const std::u16string alphabet = u"a1- \t\u00A0\r\n\u0085\uFEFF\u0003";
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 random(5);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    for (int round = 0; round < 400; ++round) {
        // Lengths run from 0 to 29 and start again, so the empty text comes up regularly.
        std::u16string text(static_cast<std::size_t>(round % 30), u' ');
        for (auto& c : text) c = alphabet[pick(random)];
        SCOPED_TRACE(utf8(text));
        for (const bool andFeeds : {false, true}) {
            const std::u16string_view both = stringByTrimmingSpacesAndFeeds(text, andFeeds);
            EXPECT_TRUE(isPartOf(both, text));
            EXPECT_EQ(stringByTrimmingSpacesAndFeeds(both, andFeeds), both);
            EXPECT_TRUE(isPartOf(stringByTrimmingSpacesOfLeftSideAndFeeds(text, andFeeds), text));
            EXPECT_TRUE(isPartOf(stringByTrimmingSpacesOfRightSideAndFeeds(text, andFeeds), text));
            // Trimming the range that spans the whole text must select the same characters as the
            // view form. Even an all-space text gives a valid substr call, as its location is then
            // at most the text size.
            const Range range = trimSpacesInRange(text, Range{0, static_cast<uint32_t>(text.size())}, andFeeds);
            EXPECT_EQ(text.substr(range.location, range.length), both);
        }
        // These views point into text, which outlives the loop. Here only their place in the
        // receiver is checked, not that a second trimming leaves them unchanged.
        for (const std::u16string_view part :
             {stringByTrimmingFeeds(text), stringByTrimmingDigits(text), stringByTrimmingCharacter(text, u'-'),
              stringByTrimmingWhiteSpaces(text)}) {
            EXPECT_TRUE(isPartOf(part, text));
        }
    }
}

}  // namespace
}  // namespace halvik
