// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Choosing the encoding of a page's bytes and decoding them.
#include <gtest/gtest.h>

#include <string>

#include "host/page_decoding.h"

namespace halvik::scanner {
namespace {

// Feeds raw page bytes to decodePage and compares both the decoded text and the name of the
// encoding chosen. The choice comes from a byte order mark or a meta declaration near the start of
// the page; with neither, well-formed UTF-8 is read as UTF-8 and anything else as windows-1252.
// Later tests put a meta tag before their bytes to force one decoder and look at its error
// handling, and metaCharsetOfPage is asked alone about the labels. Bytes that cannot be decoded
// become U+FFFD instead of failing the page.
TEST(DecodePage, ChoosesTheEncodingAsBrowsersDo) {
    struct Row {
        // Rows with zero bytes give their length, because a plain literal would end at the first
        // zero. Some literals are split after an escape, because \x takes every hex digit that
        // follows: "\xBF" "caf" in one piece would read as a single, too large escape.
        std::string bytes;
        // The whole page from its first byte, with the meta tag that named the encoding still in
        // it; only a byte order mark is left out.
        std::u16string text;
        // The encoding used, not the label the page wrote: iso-8859-1 gives windows-1252, gb2312
        // gives GBK, and utf-16 in a meta tag gives UTF-8.
        std::string encoding;
    };
    // clang-format off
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
        {"<meta =' charset=koi8-r '>\xC1", u"<meta =' charset=koi8-r '>а", "KOI8-R"},
        {"<meta charset=\"gb2312\">x\x81\x40", u"<meta charset=\"gb2312\">x\u4E02", "GBK"},
        {"<meta charset=iso-2022-kr>x", u"\uFFFD", "replacement"},
        {"<meta charset=iso-8859-9>\xD0", u"<meta charset=iso-8859-9>\u011E", "windows-1254"},
        {"<meta charset=x-user-defined>\x80", u"<meta charset=x-user-defined>\u20AC", "windows-1252"},
        {"<meta charset=utf-7>\xC3\xA9", u"<meta charset=utf-7>é", "UTF-8"},  // not a label
        {"<meta charset=\"bogus\" http-equiv=\"content-type\" content=\"text/html; charset=koi8-r\">\xC3\xA9",
         u"<meta charset=\"bogus\" http-equiv=\"content-type\" content=\"text/html; charset=koi8-r\">é", "UTF-8"},
        {"<meta content=\"charset=koi8-r\" http-equiv=content-type charset=bogus>\xC3\xA9",
         u"<meta content=\"charset=koi8-r\" http-equiv=content-type charset=bogus>é", "UTF-8"},
        {"<meta content=\"charset = 'koi8-r'\" http-equiv=CONTENT-TYPE>\xC1",
         u"<meta content=\"charset = 'koi8-r'\" http-equiv=CONTENT-TYPE>а", "KOI8-R"},
        {"<meta content=\"charset=\\\"koi8-r\" http-equiv=content-type>\xC3\xA9",
         u"<meta content=\"charset=\\\"koi8-r\" http-equiv=content-type>é", "UTF-8"},  // unmatched quote
        {"<meta/charset=koi8-r>\xC1", u"<meta/charset=koi8-r>а", "KOI8-R"},
        {"<metacharset=koi8-r>\xC3\xA9", u"<metacharset=koi8-r>é", "UTF-8"},
        {"<!--><meta charset=koi8-r>\xC1", u"<!--><meta charset=koi8-r>а", "KOI8-R"},
        {"<a title='<meta charset=koi8-r>'>\xC3\xA9", u"<a title='<meta charset=koi8-r>'>é", "UTF-8"},
        {"<meta charset=koi8-r" + std::string(1100, ' ') + ">\xC3\xA9",
         u"<meta charset=koi8-r" + std::u16string(1100, u' ') + u">é", "UTF-8"},  // '>' past byte 1024
        {"<!--" + std::string(1100, 'x') + "--><meta charset=koi8-r>\xC3\xA9",
         u"<!--" + std::u16string(1100, u'x') + u"--><meta charset=koi8-r>é", "UTF-8"},
        {"<title x='<meta charset=latin1>'>\xC3\xA9", u"<title x='<meta charset=latin1>'>é", "UTF-8"},
        {"\xED\xA0\x80", u"\u00ED\u00A0\u20AC", "windows-1252"},  // an encoded surrogate is no UTF-8
        {"\x81\x8D", u"\u0081\u008D", "windows-1252"},
        {std::string("\xFF\xFE" "\x00\xD8" "a\0", 6), u"\uFFFDa", "UTF-16LE"},  // lone lead surrogate
        {std::string("\xFE\xFF" "\xD8\x3D\xDE\x42", 6), u"\U0001F642", "UTF-16BE"},
        {std::string("\xFE\xFF" "\xDE\x42\xD8\x3D", 6), u"\uFFFD\uFFFD", "UTF-16BE"},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes);
        // For "caf\xE9 \x80" there is no mark and no meta tag, and E9 followed by a space is not
        // UTF-8, so windows-1252 reads E9 as é and 80 as the euro sign. With iso-8859-1 declared,
        // the bytes C3 A9 stay two characters, although they would also be valid UTF-8.
        const DecodedPage page = decodePage(row.bytes);
        EXPECT_EQ(page.text, row.text);
        // Checked apart from the text, because plain ASCII such as "<p>plain</p>" decodes to the
        // same text in several encodings.
        EXPECT_EQ(page.encoding, row.encoding);
    }
}

// A sequence that begins well and is then cut off gives one U+FFFD for all its bytes, so E2 82
// gives one. A byte that can begin nothing gives one of its own: 90 may not follow F4, so F4 90 80
// 80 gives four, and C0 AF gives two.
TEST(DecodePage, ReadsMalformedUtf8AsTheWhatwgDecoderDoes) {
    struct Row {
        std::string bytes;
        std::u16string text;
    };
    const Row rows[] = {
        {"a\xC3", u"a\uFFFD"},    // cut off
        {"\xE2\x82", u"\uFFFD"},  // one maximal part
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes);
        // The declaration is needed: without it these malformed bytes would make the page fall
        // back to windows-1252, and no U+FFFD would appear.
        EXPECT_EQ(decodePage("<meta charset=utf-8>" + row.bytes).text, u"<meta charset=utf-8>" + row.text);
    }
}

// Pins the mapping tables and the recovery after an error. In Shift_JIS, 82 opens a two-byte
// character but a space cannot complete it, so the result is U+FFFD and the space is read again as
// itself. ISO-2022-JP keeps a state: ESC $ B switches to two-byte characters, 24 22 gives U+3042,
// and ESC ( B returns to ASCII, so the "a" after it is a plain letter.
TEST(DecodePage, ReadsLegacyEncodingsByTheEncodingStandard) {
    struct Row {
        // Written into the meta tag as it stands, so a row tests the lookup of the label as well;
        // "korean", "dos-874" and "koi8-ru" are aliases.
        std::string label;
        std::string bytes;
        // What the row's bytes alone decode to; the text of the meta tag is added before
        // comparing.
        std::u16string text;
    };
    // clang-format off
    const Row rows[] = {
        {"shift_jis", "v\xA0.mp4", u"v\uFFFD.mp4"},
        {"shift_jis", "\x82\xA0\x80\xA1\xF0\x40", u"\u3042\u0080\uFF61\uE000"},
        {"shift_jis", "\x82 a", u"\uFFFD a"},               // the ASCII byte is kept
        {"big5", "\x88\x40", u"\u31C0"},                  // Hong Kong rows
        {"big5", "\x88\x62\x88\x64", u"\u00CA\u0304\u00CA\u030C"},
        {"big5", "\x87\x40", u"\U000043F0"},
        {"big5", "\x87\x45", u"\U00027267"},
        {"big5", "\xA1 a\xFF", u"\uFFFD a\uFFFD"},
        {"gb18030", "\x80", u"\u20AC"},
        {"gb18030", "\x81\x30\x81\x30", u"\u0080"},
        {"gb18030", "\x90\x30\x81\x30", u"\U00010000"},
        {"gb18030", "\x81\x35\xF4\x37", u"\uE7C7"},
        {"gb18030", "\x81\x30" "a", u"\uFFFD" "0a"},
        {"gb18030", "\x81\x30\x81" "a", u"\uFFFD" "0\u4E64"},  // 0x30 0x81 0x61 read again
        {"gb18030", "\x84\x31\xA5\x30", u"\uFFFD"},     // past the last range
        {"korean", "x\xB0@y.mp4", u"x\uFFFD@y.mp4"},
        {"euc-kr", "\xB0\xA1\x81\x41", u"\uAC00\uAC02"},
        {"euc-jp", "\xA4\xA2\x8E\xB1\x8F\xB0\xA1", u"\u3042\uFF71\u4E02"},
        {"euc-jp", "\x8F\xA2\xAF" "a\xA4", u"\u02D8" "a\uFFFD"},
        {"iso-2022-jp", "x\x1B$Ay", u"x\uFFFD$Ay"},
        {"iso-2022-jp", "\x1B$B\x24\x22\x1B(Ba", u"\u3042a"},
        {"iso-2022-jp", "\x1B(J\x5C\x7E\x1B(I\x31", u"\u00A5\u203E\uFF71"},
        {"iso-2022-jp", "\x1B(B\x1B(Ba", u"\uFFFDa"},     // two escapes with nothing between
        {"iso-2022-jp", "\x1B$B\x24", u"\uFFFD"},
        {"iso-2022-jp", "a\x1B(", u"a\uFFFD("},
        {"iso-2022-jp", "\x0E", u"\uFFFD"},
        {"iso-8859-16", "\xA1", u"\u0104"},
        {"koi8-ru", "\xAE", u"\u045E"},
        {"dos-874", "\xA1\xDB", u"\u0E01\uFFFD"},
        {"iso-8859-8-i", "\xE0", u"\u05D0"},
        {"hz-gb-2312", "", u""},
        {"hz-gb-2312", "abc", u"\uFFFD"},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label + ": " + row.bytes);
        const std::string prefix = "<meta charset=" + row.label + ">";
        const DecodedPage page = decodePage(prefix + row.bytes);
        // The label hz-gb-2312 turns the whole page, meta tag included, into a single U+FFFD, so
        // neither the prefix nor row.text is expected, even when the row has no bytes. For the
        // other labels the prefix is copied character by character into UTF-16, which is right
        // only because it is ASCII.
        const std::u16string expected =
            row.label == "hz-gb-2312" ? u"\uFFFD" : std::u16string(prefix.begin(), prefix.end()) + row.text;
        EXPECT_EQ(page.text, expected);
    }
}

// Asks for the declared encoding without decoding anything, so labels are tested apart from the
// decoders.
TEST(DecodePage, KnowsTheLabelsOfTheEncodingStandard) {
    struct Row {
        std::string label;
        std::string encoding;  // empty: no encoding
    };
    // Case and surrounding white space are ignored, so " \tUTF8\n" is UTF-8, but a space inside,
    // as in "u tf-8", makes the label unknown. "replacement" is an encoding in its own right and
    // differs from the empty answer.
    const Row rows[] = {
        {"gb2312", "GBK"},
        {"GB_2312-80", "GBK"},
        {"iso-8859-9", "windows-1254"},
        {"latin5", "windows-1254"},
        {"iso-8859-16", "ISO-8859-16"},
        {"koi8-ru", "KOI8-U"},
        {"dos-874", "windows-874"},
        {"x-sjis", "Shift_JIS"},
        {"csiso2022kr", "replacement"},
        {" \tUTF8\n", "UTF-8"},
        {"unicodefffe", "UTF-8"},
        {"utf-16le", "UTF-8"},
        {"utf-7", ""},
        {"utf-32", ""},
        {"cp437", ""},
        {"iso-8859-12", ""},
        {"", ""},
        {"u tf-8", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // The quotes keep white space inside the value; unquoted, a value would end at the first
        // space. With an empty answer decodePage goes on to judge the bytes themselves.
        EXPECT_EQ(metaCharsetOfPage("<meta charset=\"" + row.label + "\">"), row.encoding);
    }
}

// Mixes runs of ASCII with two-byte characters, so a decoder that widens many bytes at once must
// stop and resume at the exact byte. After the first character the runs are 37 long and start 39
// bytes apart; as 39 is odd, they begin at every alignment within a machine word.
TEST(DecodePage, WidensLongAsciiRunsExactly) {
    std::string bytes;
    std::u16string text;
    for (int i = 0; i < 1000; ++i) {
        // Runs through 32 to 126, all printable ASCII. A "<" is always followed by "=", so no tag
        // can declare another encoding.
        const char c = static_cast<char>(i % 95 + 32);
        bytes.push_back(c);
        text.push_back(static_cast<char16_t>(c));
        // 37 does not divide 95, so the character before each ü keeps changing. Each ü adds two
        // bytes but one code unit, so byte and text positions drift apart, and an offset carried
        // over wrongly shows up in the comparison.
        if (i % 37 == 0) {
            bytes += "\xC3\xBC";
            text.push_back(u'ü');
        }
    }
    EXPECT_EQ(decodePage(bytes).text, text);
}

}  // namespace
}  // namespace halvik::scanner
