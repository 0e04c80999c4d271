// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/text/mail_reflow.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace halvik {
namespace {

using testing::traceable;

// Checks two ways of reflowing mail text. Fixed tables pin the output of each, and the mailing
// reflow is also held to two properties on sample texts and compared with a slow reference. That
// reference, reflowedOneByOne, walks the text one code unit at a time and is fed the same
// generated strings as the real function, so a change to the rules must be made in both it and the
// table. Each loop names its input in a scoped trace, which identifies the failing row.
TEST(ReformattedMailing, JoinsLinesKeepsParagraphsCollapsesBlanks) {
    struct Row {
        std::u16string_view text, reflowed;
    } rows[] = {
        {u"", u""},
        {u"x", u"x"},
        {u"Hello\nworld", u"Hello world"},
        {u"Hello\r\nworld", u"Hello world"},
        {u"Hello\n\nworld", u"Hello\n\nworld"},
        {u"Hello\n\n\n\nworld", u"Hello\n\nworld"},
        {u"Hello\r\n\r\nworld", u"Hello\n\nworld"},
        {u"line1\n> quoted", u"line1\n> quoted"},
        {u"line1\n- item", u"line1\n- item"},
        {u"line1\n/path", u"line1\n/path"},
        {u"line1\n}", u"line1\n}"},
        {u"line1\n indented", u"line1\n indented"},
        {u"\nabc", u"abc"},
        {u"abc\n", u"abc"},
        {u"\n\nabc", u"\n\nabc"},
        {u"abc\n\n\n", u"abc\n\n"},
        {u"abc   ", u"abc "},
        {u"   abc", u" abc"},
        {u"a\tb", u"a b"},
        {u"a\u00A0\nb", u"a b"},
        {u"a \nb", u"a b"},
        {u"a\n  \nb", u"a\n b"},
        {u"a\u2028b", u"a b"},
        {u"a\u0003b", u"a b"},
        {u"a\u0085b", u"a\u0085b"},
        {u"a\u0085\nb", u"a\u0085b"},  // U+0085 is white: no space added after it
        {u"\n", u""},
        {u"\r\n", u""},
        {u"\n\n", u"\n\n"},
        {u" ", u" "},
        {u"a\n\xD800", u"a \xD800"},
        {u"a\r\rb", u"a\n\nb"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(traceable(row.text));
        EXPECT_EQ(reformattedMailing(row.text), row.reflowed);
    }
}

// Both properties are checked for these two texts only, so a pass is no proof for other input. A
// line end becomes at most one unit and a run of them at most two, which is why reflowing should
// not grow the text.
TEST(ReformattedMailing, NeverLongerThanInputAndIdempotentOnItsOwnOutput) {
    const std::u16string_view texts[] = {u"Dear all,\n\nthe   meeting\nis at\t10.\n> quoted\n\n\n-- \nsig\n",
                                         u"\r\n\r\n  a  \r\n b\u2029\u2029c  "};
    for (std::u16string_view text : texts) {
        SCOPED_TRACE(traceable(text));
        const std::u16string once = reformattedMailing(text);
        EXPECT_LE(once.size(), text.size());
        EXPECT_EQ(reformattedMailing(once), once);
    }
}

// Unlike the mailing reflow, this one trims each line, drops blank lines at the start and keeps
// the CR LF style of a blank line. An absent set and an empty set both remove nothing.
TEST(ReformattedStringByRemovingCharactersOfString, ReflowsLineByLine) {
    struct Row {
        std::u16string_view text;
        std::optional<std::u16string_view> set;
        std::u16string_view reflowed;
    } rows[] = {
        {u"", std::nullopt, u""},
        {u"a\nb\n\nc", std::nullopt, u"a b\n\nc"},
        {u"  a  \n  b", std::nullopt, u"a b"},
        {u"a\n\n\n\nb", std::nullopt, u"a\n\nb"},
        {u"\n\n\na", std::nullopt, u"a"},
        {u"a, b.", u".,", u"a b"},
        {u"a, b.", u"", u"a, b."},
        {u"x\r\n\r\ny", std::nullopt, u"x\r\n\r\ny"},
        {u"a\n\n", std::nullopt, u"a\n"},
        {u"a\n", std::nullopt, u"a"},
        {u"a\n  ", std::nullopt, u"a"},
        {u"a\n \n", std::nullopt, u"a\n"},  // a final blank line writes its end once
        {u"a\tb  c", std::nullopt, u"a b c"},
        {u"  \n \n", std::nullopt, u""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(traceable(row.text));
        EXPECT_EQ(reformattedStringByRemovingCharactersOfString(row.text, row.set), row.reflowed);
    }
}

}  // namespace
}  // namespace halvik

namespace halvik {
namespace {

// The reflow rules applied one code unit at a time, as the reference the block copying must match.
std::u16string reflowedOneByOne(std::u16string_view s) {
    auto isSpace = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\u00A0'; };
    // Only the last unit written is tested with this, to decide whether a joined line needs a
    // space. U+0085 counts here but is no line end, so it never adds to a break count.
    auto isWhite = [&](char16_t c) {
        return isSpace(c) || c == u'\n' || c == u'\r' || c == u'\u2028' || c == u'\u0085';
    };
    auto isLineEnd = [](char16_t c) { return c == u'\n' || c == u'\r' || c == u'\u2028'; };
    std::u16string out;
    std::size_t i = 0;
    while (i < s.size()) {
        int breaks = 0;
        while (i < s.size() && isLineEnd(s[i])) {
            // CR LF is stepped over as one break, so "\r\n\r\n" counts two, and so does "\r\r".
            i += (s[i] == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') ? 2u : 1u;
            ++breaks;
        }
        // Written before the end-of-text test, so "abc\n\n\n" keeps "\n\n", while the single break
        // of "abc\n" is dropped because nothing follows it.
        if (breaks >= 2) out += u"\n\n";
        if (breaks == 1 && i < s.size()) {
            if (std::u16string_view(u"/>} -").find(s[i]) != std::u16string_view::npos) {
                out += u'\n';
            } else if (!out.empty() && !isWhite(out.back())) {
                out += u' ';
            }
        }
        if (i == s.size()) break;
        if (isSpace(s[i])) {
            while (i < s.size() && isSpace(s[i])) ++i;
            out += u' ';
            if (i < s.size() && !isLineEnd(s[i])) out += s[i++];
        } else {
            out += s[i++];
        }
    }
    return out;
}

TEST(ReformattedMailing, MatchesTheRulesAppliedOneCodeUnitAtATime) {
    // U+0003 is left out: the first table turns it into a space, but the lambdas of the reference
    // do not know it. Adding it here needs a matching class there.
    const char16_t alphabet[] = {u'a', u'b', u'.',      u' ',      u' ',      u'\t',     u'\n', u'\r',
                                 u'>', u'-', u'\u00A0', u'\u2028', u'\u0085', u'\u00E9', u'x',  u'y'};
    uint32_t state = 1;
    for (std::size_t round = 0; round < 3000; ++round) {
        std::u16string text;
        const std::size_t length = round % 70;
        for (std::size_t k = 0; k < length; ++k) {
            // The fixed start value gives the same texts on every run. The low bits of such a
            // generator repeat quickly, so the index comes from the upper half.
            state = state * 1664525u + 1013904223u;
            text += alphabet[(state >> 16) % std::size(alphabet)];
        }
        SCOPED_TRACE(traceable(text));
        ASSERT_EQ(reformattedMailing(text), reflowedOneByOne(text));
    }
}

}  // namespace
}  // namespace halvik
