/*
 * Checks two ways of reflowing hard-wrapped text: one for mail, and one that works line by line
 * and can also remove chosen characters. Tables pair each input with its exact output, since the
 * rules lie in the small cases: single and repeated line ends, blank edges and unusual spaces. A
 * further test asks that the mail form never lengthens its sample texts and settles after one
 * pass. Failing rows are traced with escapes, because many inputs differ only in characters that
 * cannot be seen.
 */
#include "halvik/text/mail_reflow.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace halvik {
namespace {

using testing::traceable;

TEST(ReformattedMailing, JoinsLinesKeepsParagraphsCollapsesBlanks) {
    struct Row {
        // A single line end becomes a space, unless the next line starts with a space or a mark
        // such as ">", "-", "/" or "}". Two or more become exactly two. At the edges of the text a
        // single one vanishes, but a pair stays.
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

TEST(ReformattedMailing, NeverLongerThanInputAndIdempotentOnItsOwnOutput) {
    const std::u16string_view texts[] = {u"Dear all,\n\nthe   meeting\nis at\t10.\n> quoted\n\n\n-- \nsig\n",
                                         u"\r\n\r\n  a  \r\n b\u2029\u2029c  "};
    for (std::u16string_view text : texts) {
        SCOPED_TRACE(traceable(text));
        const std::u16string once = reformattedMailing(text);
        EXPECT_LE(once.size(), text.size());
        // A second pass must find nothing to join or collapse, so the paragraph breaks and quoted
        // lines that the first pass leaves must be kept by the same rules.
        EXPECT_EQ(reformattedMailing(once), once);
    }
}

// Differs from the mail form at the edges: leading blank lines vanish entirely, and "a\n\n" keeps
// one line end, not two. Spaces around each line are dropped before joining.
TEST(ReformattedStringByRemovingCharactersOfString, ReflowsLineByLine) {
    struct Row {
        std::u16string_view text;
        // No set and an empty set both remove nothing; ".," turns "a, b." into "a b".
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
