// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The page's tags as the handler sees them, their attributes, and input that must not hurt.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "host/html_page.h"
#include "host/token_text.h"

// Counts the allocations of the whole test binary, so one test can see that tokenizing makes none.
// The replacements pair malloc with free, which GCC's pairing check cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<long> allocations{0};
}
void* operator new(std::size_t size) {
    ++allocations;
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace halvik::scanner {
namespace {

using namespace std::string_literals;

struct SeenTag {
    std::u16string tag;
    std::u16string name;
    bool isEndTag;
    friend bool operator==(const SeenTag&, const SeenTag&) = default;
};

std::vector<SeenTag> tagsOf(const HtmlPage& page) {
    std::vector<SeenTag> tags;
    const std::u16string_view text = page.text();
    page.parseXmlWithHandler([&](const TagToken& token) {
        tags.push_back({std::u16string(text.substr(token.tag.location, token.tag.length)),
                        std::u16string(text.substr(token.name.location, token.name.length)), token.isEndTag});
        return false;
    });
    return tags;
}

TEST(ParseXmlWithHandler, ReportsStartAndEndTagsWithTheirRanges) {
    struct Row {
        std::u16string html;
        std::vector<SeenTag> tags;
    };
    const Row rows[] = {
        {u"", {}},
        {u"plain text", {}},
        {u"<A HREF=x>t</A >", {{u"<A HREF=x>", u"A", false}, {u"</A >", u"A", true}}},
        {u"<br/><img src='a>b'>", {{u"<br/>", u"br", false}, {u"<img src='a>b'>", u"img", false}}},
        {u"a < b <3 </> <!doctype html><?php x ?><!--<a>--><a>", {{u"<a>", u"a", false}}},
        {u"<script>if (a<b) document.write('<a href=x>')</script><a>",
         {{u"<script>", u"script", false}, {u"</script>", u"script", true}, {u"<a>", u"a", false}}},
        {u"<SCRIPT><!--<script></script><a></script>--></script ><b>",  // the second end tag closes it
         {{u"<SCRIPT>", u"SCRIPT", false},
          {u"</script>", u"script", true},
          {u"</script >", u"script", true},
          {u"<b>", u"b", false}}},
        {u"<style></styles><a></style><textarea><a></TEXTAREA><title><a></title>",
         {{u"<style>", u"style", false},
          {u"</style>", u"style", true},
          {u"<textarea>", u"textarea", false},
          {u"</TEXTAREA>", u"TEXTAREA", true},
          {u"<title>", u"title", false},
          {u"</title>", u"title", true}}},
        {u"<xmp><a></xmp><iframe><a></iframe><noembed><a></noembed><noframes><a></noframes>",
         {{u"<xmp>", u"xmp", false},
          {u"</xmp>", u"xmp", true},
          {u"<iframe>", u"iframe", false},
          {u"</iframe>", u"iframe", true},
          {u"<noembed>", u"noembed", false},
          {u"</noembed>", u"noembed", true},
          {u"<noframes>", u"noframes", false},
          {u"</noframes>", u"noframes", true}}},
        {u"<plaintext><a></plaintext><b>", {{u"<plaintext>", u"plaintext", false}}},
        {u"<![CDATA[<a>]]><b>", {{u"<b>", u"b", false}}},  // a bogus comment up to the first '>'
        {u"<a href=\"x", {}},                              // cut off inside a quote
        {u"<!-- <a>", {}},                                 // unterminated comment
        {u"<a\0b c\0=\0>"s, {{u"<a\0b c\0=\0>"s, u"a\0b"s, false}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.html.begin(), row.html.end()));
        EXPECT_EQ(tagsOf(HtmlPage(row.html)), row.tags);
    }
}

// The href of every <a> start tag, in order.
std::u16string repeated(std::u16string_view piece, int times) {
    std::u16string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

std::vector<std::u16string> linksOf(const HtmlPage& page) {
    std::vector<std::u16string> links;
    page.parseXmlWithHandler([&](const TagToken& token) {
        if (!token.isEndTag && tokenName(page.text().substr(token.name.location, token.name.length)) == u"a") {
            links.push_back(page.attributeOfTagInRange(token.tag, u"HREF").value_or(u"-"));
        }
        return false;
    });
    return links;
}

TEST(ParseXmlWithHandler, ReadsRawTextWhereTheTreeBuilderWould) {
    struct Row {
        std::u16string html;
        std::vector<std::u16string> links;
    };
    const Row rows[] = {
        // In foreign content these are foreign elements: no raw text.
        {u"<svg><title><a href=1>", {u"1"}},
        {u"<svg><style><a href=1></style><script><a href=2>", {u"1", u"2"}},
        {u"<math><textarea><a href=1><xmp><a href=2>", {u"1", u"2"}},
        {u"<svg><foo/><title/><style/><a href=1>", {u"1"}},
        // HTML integration points and MathML text integration points read HTML again.
        {u"<svg><foreignObject><style><a href=1></style><a href=2>", {u"2"}},
        {u"<svg><desc><title><a href=1></title></desc><title><a href=2>", {u"2"}},
        {u"<math><mi><script><a href=1></script></mi><style><a href=2>", {u"2"}},
        {u"<math><mi><mglyph><style><a href=1>", {u"1"}},
        {u"<math><annotation-xml encoding='Text/HTML'><style><a href=1>", {}},
        {u"<math><annotation-xml encoding='text&#x2F;html'><style><a href=1>", {}},
        {u"<math><annotation-xml><style><a href=1>", {u"1"}},
        {u"<math><annotation-xml><svg><style><a href=1>", {u"1"}},
        // Leaving foreign content: its end tag, a tag that breaks out, an HTML end tag around it.
        {u"<svg><g></svg><style><a href=1>", {}},
        {u"<svg><g><div><style><a href=1>", {}},
        {u"<svg><font color=red><style><a href=1>", {}},
        {u"<svg><font><style><a href=1>", {u"1"}},
        {u"<span><svg><g></span><style><a href=1>", {}},
        {u"<svg><g></p><style><a href=1>", {}},
        {u"<div><svg><foreignObject></div><style><a href=1>", {}},  // not in scope: ignored
        {u"<svg><foreignObject></foreignObject><style><a href=1>", {u"1"}},
        {u"<svg><desc></svg><style><a href=1>", {}},
        {u"<svg/><style><a href=1>", {}},
        {u"<svg><SVG></svg><style><a href=1>", {u"1"}},  // one svg still open
        // CDATA sections exist in foreign content only.
        {u"<svg><![CDATA[ > <a href=1> ]]></svg><a href=2>", {u"2"}},
        {u"<svg><foreignObject><![CDATA[ > <a href=1> ]]>", {}},  // foreignObject is an SVG element
        {u"<svg><desc><p><![CDATA[ > <a href=1> ]]>", {u"1"}},
        {u"<![CDATA[ > <a href=1> ]]>", {u"1"}},
        {u"<svg><![cdata[ > <a href=1> ]]>", {u"1"}},
        // Frameset: only frameset, frame and noframes are read there.
        {u"<frameset><script><a href=1>", {u"1"}},
        {u"<frameset><frame><title><a href=1>", {u"1"}},
        {u"<frameset><noframes><a href=1></noframes><a href=2>", {u"2"}},
        {u"<frameset></frameset><style><a href=1>", {u"1"}},
        {u"<frameset></frameset><noframes><a href=1>", {}},
        {u"<head><title>t</title></head><frameset><style><a href=1>", {u"1"}},
        {u"<p></p><frameset><style><a href=1>", {u"1"}},  // frameset-ok still holds
        {u"<math><mi><frameset><style><a href=1>", {u"1"}},
        {u"x<frameset><style><a href=1>", {}},  // text cleared frameset-ok
        {u" \n&#32;<frameset><style><a href=1>", {u"1"}},
        {u"\t\f\r&#x0C;<frameset><style><a href=1>", {u"1"}},
        {u"\0<frameset><style><a href=1>"s, {u"1"}},  // the body drops a NUL
        {u"&#32;\0<frameset><style><a href=1>"s, {u"1"}},
        {u"&#0;<frameset><style><a href=1>", {}},  // U+FFFD is text
        {u"<svg>\0</svg><frameset><style><a href=1>"s, {u"1"}},
        // A NUL still begins the body, where a frameset needs frameset-ok.
        {u"<template></template>\0<frameset><style><a href=1>"s, {}},
        {u"<head><template></template></head>&#32;\0<frameset><style><a href=1>"s, {}},
        {u"<input type=hidden><frameset><style><a href=1>", {u"1"}},
        {u"<input><frameset><style><a href=1>", {}},
        {u"<body><frameset><style><a href=1>", {}},
        {u"</br><frameset><style><a href=1>", {}},
        {u"<div><frameset><style><a href=1>", {u"1"}},
        // Template: clears frameset-ok; its end tag closes what is open in it.
        {u"<template><frameset><style><a href=1>", {}},
        {u"<p><template></template><frameset><style><a href=1>", {}},
        {u"<head><template>x</template></head><frameset><style><a href=1>", {u"1"}},
        {u"<template><svg><g></template><style><a href=1>", {}},
        // Select follows the "in body" rules of the current standard.
        {u"<select><style><a href=1></style><textarea><a href=2></textarea><a href=3>", {u"3"}},
        // Scripting is off: noscript holds markup.
        {u"<noscript><a href=1></noscript>", {u"1"}},
        {u"<head><noscript><style><a href=1></style></noscript><a href=2>", {u"2"}},
        // An end tag looks at most 1,024 open elements down for the one it closes.
        {u"<svg>" + repeated(u"<g>", 1000) + u"</svg><style><a href=1>", {}},
        {u"<svg>" + repeated(u"<g>", 1100) + u"</svg><style><a href=1>", {u"1"}},
        {u"<div><svg>" + repeated(u"<g>", 1000) + u"</div><style><a href=1>", {}},
        {u"<div><svg>" + repeated(u"<g>", 1100) + u"</div><style><a href=1>", {u"1"}},
        // At the limit: the 1,024th element down is looked at, the 1,025th no longer.
        {u"<svg>" + repeated(u"<g>", 1023) + u"</svg><style><a href=1>", {}},
        {u"<svg>" + repeated(u"<g>", 1024) + u"</svg><style><a href=1>", {u"1"}},
        {u"<div><svg>" + repeated(u"<g>", 1022) + u"</div><style><a href=1>", {}},
        {u"<div><svg>" + repeated(u"<g>", 1023) + u"</div><style><a href=1>", {u"1"}},
    };
    for (const Row& row : rows) {
        const std::u16string shown = row.html.substr(0, 80);
        SCOPED_TRACE(std::string(shown.begin(), shown.end()));
        EXPECT_EQ(linksOf(HtmlPage(row.html)), row.links);
    }
}

TEST(ParseXmlWithHandler, StopsWhenTheHandlerSaysSo) {
    const HtmlPage page(u"<a><b><c><d>");
    int calls = 0;
    page.parseXmlWithHandler([&](const TagToken&) { return ++calls == 2; });
    EXPECT_EQ(calls, 2);
}

TEST(AttributeOfTagInRange, ReadsTheValueOfTheNamedAttribute) {
    struct Row {
        std::u16string tag;
        std::u16string name;
        std::optional<std::u16string> value;
    };
    const Row rows[] = {
        {u"<a href=\"x.mp4\">", u"HREF", u"x.mp4"},
        {u"<A HrEf='x.mp4'>", u"HREF", u"x.mp4"},
        {u"<a href=x.mp4>", u"HREF", u"x.mp4"},
        {u"<a href = x.mp4 >", u"HREF", u"x.mp4"},
        {u"<a title=x>", u"HREF", std::nullopt},
        {u"<a href>", u"HREF", u""},
        {u"<a href=>", u"HREF", u""},
        {u"<a href=\"\">", u"HREF", u""},
        {u"<a href=a href=b>", u"HREF", u"a"},
        {u"<a hrefx=1 href=2>", u"HREF", u"2"},
        {u"<a data-href=1 href=2>", u"HREF", u"2"},
        {u"<a href=\"a&amp;b&lt;&#x41;&#66;&eacute;&notit;&amp=\">", u"HREF", u"a&b<ABé&notit;&amp="},
        {u"<a href=\"a\0b\r\nc\">"s, u"HREF", u"a\uFFFDb\nc"},
        {u"<a/href=x/>", u"HREF", u"x/"},
        {u"<a =href=x>", u"=HREF", u"x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.tag.begin(), row.tag.end()));
        const HtmlPage page(u"text " + row.tag + u" more");
        const Range tag{5, static_cast<uint32_t>(row.tag.size())};
        EXPECT_EQ(page.attributeOfTagInRange(tag, row.name), row.value);
        // Asked while the handler is called for the tag, the answer comes from what the tokenizer read.
        int handled = 0;
        page.parseXmlWithHandler([&](const TagToken& token) {
            EXPECT_EQ(token.tag, tag);
            EXPECT_EQ(page.attributeOfTagInRange(token.tag, row.name), row.value);
            return ++handled > 0;
        });
        EXPECT_EQ(handled, 1);
    }
}

// Within a handler, the tag being handled is answered from what the tokenizer read; any other
// range (also one that ends one short of the tag or one past it), another page, a tag with more
// attributes than are kept, and a parse nested in the handler still give the answers of a fresh
// reading.
TEST(AttributeOfTagInRange, WithinAHandlerAnswersAsOutsideIt) {
    std::u16string many = u"<a";
    for (int i = 0; i < 40; ++i) many += u" d" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u"=1";
    const HtmlPage page(u"<p href=1><a href=2>" + many + u" href=3></a href=4>");
    const HtmlPage other(u"<p href=1><a href=9>");
    std::vector<std::u16string> seen;
    page.parseXmlWithHandler([&](const TagToken& token) {
        seen.push_back(page.attributeOfTagInRange(token.tag, u"HREF").value_or(u"-"));
        for (const uint32_t length : {token.tag.length - 1, token.tag.length + 1}) {
            seen.push_back(page.attributeOfTagInRange(Range{token.tag.location, length}, u"HREF").value_or(u"-"));
        }
        seen.push_back(page.attributeOfTagInRange(Range{0, 10}, u"HREF").value_or(u"-"));
        seen.push_back(other.attributeOfTagInRange(token.tag, u"HREF").value_or(u"-"));
        other.parseXmlWithHandler([&](const TagToken& inner) {
            seen.push_back(other.attributeOfTagInRange(inner.tag, u"HREF").value_or(u"-"));
            return false;
        });
        seen.push_back(page.attributeOfTagInRange(token.tag, u"HREF").value_or(u"-"));
        return false;
    });
    const std::vector<std::u16string> expected = {
        u"1", u"-", u"-", u"1", u"1", u"1", u"9", u"1",  // <p href=1>
        u"2", u"-", u"-", u"1", u"9", u"1", u"9", u"2",  // <a href=2>, the range of <a href=9> in the other page
        u"3", u"-", u"-", u"1", u"-", u"1", u"9", u"3",  // the tag with 41 attributes
        u"-", u"-", u"-", u"1", u"-", u"1", u"9", u"-",  // an end tag has none
    };
    EXPECT_EQ(seen, expected);
}

TEST(AttributeOfTagInRange, IsAbsentForRangesThatAreNoStartTag) {
    const HtmlPage page(u"<a href=x>t</a href=y><p>");
    // Ranges one short of a tag, one past its '>', over two tags, or past the end of the page.
    const Range rows[] = {{0, 9},   {1, 9},  {11, 11}, {0, 2},  {0, 0},        {22, 3},
                          {23, 10}, {0, 11}, {0, 22},  {0, 25}, {NotFound, 4}, {0xFFFFFFFF, 2}};
    for (const Range& range : rows) {
        SCOPED_TRACE(std::to_string(range.location) + ", " + std::to_string(range.length));
        EXPECT_EQ(page.attributeOfTagInRange(range, u"HREF"), std::nullopt);
    }
    EXPECT_EQ(page.attributeOfTagInRange(Range{0, 10}, u"HREF"), u"x");
}

TEST(ParseXmlWithHandler, SurvivesHostileInput) {
    struct Row {
        const char* what;
        std::u16string html;
    };
    std::u16string deep;
    for (int i = 0; i < 200000; ++i) deep += u"<div><a href=x>";
    std::u16string unmatchedEndTags = u"<x><td>";
    for (int i = 0; i < 100000; ++i) unmatchedEndTags += u"<y>";
    for (int i = 0; i < 100000; ++i) unmatchedEndTags += u"</x>";
    std::u16string deepForeign;
    for (int i = 0; i < 100000; ++i) deepForeign += u"<svg><g><math><mi><p>";
    for (int i = 0; i < 100000; ++i) deepForeign += u"</svg></math></p><![CDATA[";
    const Row rows[] = {
        {"deep nesting", deep},
        {"unterminated quote", u"<a href=\"" + std::u16string(100000, u'x')},
        {"open tags only", std::u16string(100000, u'<') + u"a"},
        {"dashes in a comment", u"<!--" + std::u16string(100000, u'-')},
        {"NUL code units", std::u16string(1000, u'\0') + u"<a\0>"s},
        {"lone surrogates", u"<a href=\"\xD800\">\xDC00"},
        {"unterminated doctype", u"<!DOCTYPE html PUBLIC \"x"},
        {"escaped script", u"<script><!--<script>" + std::u16string(1000, u'-')},
        {"end tags that match nothing in scope", unmatchedEndTags},
        {"deep foreign content", deepForeign},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const HtmlPage page(row.html);
        std::size_t tags = 0;
        page.parseXmlWithHandler([&](const TagToken& token) {
            EXPECT_LE(token.tag.end(), page.text().size());
            EXPECT_EQ(page.text()[token.tag.location], u'<');
            ++tags;
            return false;
        });
        if (row.html == deep) {
            EXPECT_EQ(tags, 400000u);
        }
    }
}

TEST(ParseXmlWithHandler, ReadsAHundredMegabytesOfOpeningBrackets) {
    const HtmlPage page = HtmlPage::fromBytes(std::string(100u << 20, '<'));
    std::size_t tags = 0;
    page.parseXmlWithHandler([&](const TagToken&) { return ++tags, false; });
    EXPECT_EQ(tags, 0u);
    EXPECT_EQ(page.text().size(), 100u << 20);
}

TEST(ParseXmlWithHandler, AllocatesNothingPerTag) {
    std::u16string html;
    for (int i = 0; i < 10000; ++i) html += u"<p class=\"x\"><a href='v&amp;.mp4'>t</a><!-- c --></p>";
    const HtmlPage page(html);
    std::size_t tags = 0;
    const long before = allocations.load();
    page.parseXmlWithHandler([&](const TagToken&) { return ++tags, false; });
    EXPECT_EQ(allocations.load() - before, 0);
    EXPECT_EQ(tags, 40000u);
}

}  // namespace
}  // namespace halvik::scanner
