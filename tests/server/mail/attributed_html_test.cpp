// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The HTML part of an attributed mail: what the caller's text, links and font names can hold
// stays text and attribute values, and line breaks stay line breaks.
#include "mail/attributed_html.h"

#include <gtest/gtest.h>

#include <string>

namespace halvik::server {
namespace {

using script::AttributedText;
using script::TextAttributes;

TEST(HtmlOf, EscapesTextAndAttributesAndBreaksLines) {
    struct Row {
        const char* what;
        AttributedText text;
        std::string body;  // between the <body> line and the </body> line
    };
    const Row rows[] = {
        {"quotes in a link and its text",
         {u"\"Ann\"", {{{0, 5}, TextAttributes{.link = u"https://example.org/?q=\"x\""}}}},
         "<a href=\"https://example.org/?q=&quot;x&quot;\">&quot;Ann&quot;</a>"},
        {"apostrophes and markup in a link and its text",
         {u"<Ann's & Bob>", {{{0, 13}, TextAttributes{.link = u"https://example.org/?a='1'&b=<2>"}}}},
         "<a href=\"https://example.org/?a=&#39;1&#39;&amp;b=&lt;2&gt;\">&lt;Ann&#39;s &amp; Bob&gt;</a>"},
        {"LF, CR LF and a lone CR", {u"a\nb\r\nc\rd\r", {}}, "a<br>\nb<br>\nc<br>\nd<br>\n"},
        {"CR LF split between two runs",
         {u"a\r\nb\r\nc", {{{0, 2}, TextAttributes{.bold = true}}, {{4, 3}, TextAttributes{.italic = true}}}},
         "<b>a</b><br>\nb<i><br>\nc</i>"},
        {"line breaks in a link",
         {u"x", {{{0, 1}, TextAttributes{.link = u"https://example.org/a\nb\r\nc\rd"}}}},
         "<a href=\"https://example.org/a b c d\">x</a>"},
        {"a font name with a quote, a backslash and control characters",
         {u"x", {{{0, 1}, TextAttributes{.fontName = u"A\"B\\C\x1b\nD"}}}},
         "<span style=\"font-family:&quot;A\\&quot;B\\\\CD&quot;;\">x</span>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(htmlOf(row.text), "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>\n" + row.body +
                                        "\n</body></html>\n");
    }
}

}  // namespace
}  // namespace halvik::server
