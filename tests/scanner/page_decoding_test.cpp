// Choosing the encoding of a page's bytes and decoding them.
#include <gtest/gtest.h>

#include <string>

#include "host/page_decoding.h"

namespace halvik::scanner {
namespace {

TEST(DecodePage, ChoosesTheEncodingAsBrowsersDo) {
    struct Row {
        std::string bytes;
        std::u16string text;
        std::string encoding;
    };
    const Row rows[] = {
        {"", u"", "UTF-8"},
        {"<p>plain</p>", u"<p>plain</p>", "UTF-8"},
        {"caf\xC3\xA9", u"café", "UTF-8"},
        {"caf\xE9 \x80", u"café €", "windows-1252"},          // not UTF-8
        {"\xEF\xBB\xBF" "caf\xC3\xA9", u"café", "UTF-8"},        // byte order mark dropped
        {"\xEF\xBB\xBF" "a\xFF" "b", u"a\uFFFD" "b", "UTF-8"},  // malformed after a UTF-8 mark
        {std::string("\xFF\xFE" "a\0\xE9\0", 6), u"aé", "UTF-16LE"},
        {std::string("\xFE\xFF\0a\0\xE9", 6), u"aé", "UTF-16BE"},
        {std::string("\xFF\xFE" "a\0b", 5), u"a\uFFFD", "UTF-16LE"},  // odd last byte
        {"<meta charset=\"iso-8859-1\">caf\xC3\xA9", u"<meta charset=\"iso-8859-1\">cafÃ©", "windows-1252"},
        {"<meta charset=utf-8>caf\xE9", u"<meta charset=utf-8>caf\uFFFD", "UTF-8"},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">\x93",
         u"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">\u201C", "windows-1252"},
        {"<meta content=\"text/html; charset=windows-1252\">\xC3\xA9", u"<meta content=\"text/html; charset=windows-1252\">é",
         "UTF-8"},  // content without http-equiv declares nothing
        {"<!-- <meta charset=latin1> --><p>\xC3\xA9", u"<!-- <meta charset=latin1> --><p>é", "UTF-8"},
        {"<meta charset=\"utf-16\">\xC3\xA9", u"<meta charset=\"utf-16\">é", "UTF-8"},
        {"<meta charset=\"no-such-charset\">\xE9", u"<meta charset=\"no-such-charset\">é", "windows-1252"},
        {"<meta charset=koi8-r>\xC1", u"<meta charset=koi8-r>а", "KOI8-R"},
        {"<title x='<meta charset=latin1>'>\xC3\xA9", u"<title x='<meta charset=latin1>'>é", "UTF-8"},
        {"\xED\xA0\x80", u"\u00ED\u00A0\u20AC", "windows-1252"},  // an encoded surrogate is no UTF-8
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes);
        const DecodedPage page = decodePage(row.bytes);
        EXPECT_EQ(page.text, row.text);
        EXPECT_EQ(page.encoding, row.encoding);
    }
}

TEST(DecodePage, ReadsMalformedUtf8AsTheWhatwgDecoderDoes) {
    struct Row {
        std::string bytes;
        std::u16string text;
    };
    const Row rows[] = {
        {"a\xC3", u"a\uFFFD"},                      // cut off
        {"\xE2\x82", u"\uFFFD"},                     // one maximal part
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
        {"\xC0\xAF", u"\uFFFD\uFFFD"},              // overlong
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes);
        EXPECT_EQ(decodePage("<meta charset=utf-8>" + row.bytes).text, u"<meta charset=utf-8>" + row.text);
    }
}

TEST(DecodePage, WidensLongAsciiRunsExactly) {
    std::string bytes;
    std::u16string text;
    for (int i = 0; i < 1000; ++i) {
        const char c = static_cast<char>(i % 95 + 32);
        bytes.push_back(c);
        text.push_back(static_cast<char16_t>(c));
        if (i % 37 == 0) {
            bytes += "\xC3\xBC";
            text.push_back(u'ü');
        }
    }
    EXPECT_EQ(decodePage(bytes).text, text);
}

}  // namespace
}  // namespace halvik::scanner
