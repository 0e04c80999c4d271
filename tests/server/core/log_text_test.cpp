// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Caller-supplied text in a log entry: every character that could end or fake a line is escaped,
// and long text is cut at a character or escape boundary with the count of what was left out.
#include "core/log_text.h"

#include <gtest/gtest.h>

#include <string>

namespace halvik::server {
namespace {

std::string repeated(char c, std::size_t count) { return std::string(count, c); }

TEST(LogText, EscapesWhatCouldBreakTheLine) {
    struct Row {
        std::string text;
        std::string shown;
    };
    const Row rows[] = {
        {"", ""},
        {"Hello, Jörg 👋", "Hello, Jörg 👋"},
        {"C:\\path\\n", "C:\\path\\n"},  // a backslash stays as it is
        {"a\nb", "a\\nb"},
        {"a\r\nb", "a\\r\\nb"},
        {"\ttab", "\\ttab"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {"\x01\x1f", "\\x01\\x1f"},
        {"del\x7f", "del\\x7f"},
        {"next\u0085line", "next\\u0085line"},  // C1 controls, as UTF-8
        {"\u0080\u009f\u00a0", "\\u0080\\u009f\u00a0"},
        {"line\u2028para\u2029", "line\\u2028para\\u2029"},
        {"2026-16-12 09:00:00 sendFirstMail: Forged\n2026-16-12 09:00:01 x",
         "2026-16-12 09:00:00 sendFirstMail: Forged\\n2026-16-12 09:00:01 x"},
        // bytes that are no part of well-formed UTF-8, each escaped on its own
        {"\xff", "\\xff"},
        {"a\xc3", "a\\xc3"},                           // cut off at the end
        {"\xc3(", "\\xc3("},                           // a lead byte without its continuation
        {"\x80", "\\x80"},                             // a lone continuation byte
        {"\xc0\xaf", "\\xc0\\xaf"},                    // overlong "/"
        {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},           // overlong, three bytes
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},           // a surrogate encoded in UTF-8
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // above U+10FFFF
        {"\xf0\x9f\x91", "\\xf0\\x9f\\x91"},           // four-byte sequence cut short
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shown);
        EXPECT_EQ(logText(row.text), row.shown);
    }
}

TEST(LogText, Utf16TextShowsLoneSurrogatesAsEscapes) {
    struct Row {
        std::u16string text;
        std::string shown;
    };
    const Row rows[] = {
        {u"", ""},
        {u"Grüße 👋", "Grüße 👋"},
        {u"a\nb\u2028c\u0085", "a\\nb\\u2028c\\u0085"},
        {u"\xd800", "\\ud800"},
        {u"x\xdfff", "x\\udfff"},
        {u"\xdc00\xd800", "\\udc00\\ud800"},  // the wrong order: two lone surrogates
        {u"\xd83d\xdc4b", "👋"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shown);
        EXPECT_EQ(logText(row.text), row.shown);
    }
}

TEST(LogText, CutsAtTheLimitBetweenCharactersAndEscapes) {
    const std::string fill = repeated('a', logTextLimit - 1);
    struct Row {
        const char* what;
        std::string text;
        std::string shown;
    };
    const Row rows[] = {
        {"exactly the limit", fill + "b", fill + "b"},
        {"one byte over", fill + "bc", fill + "b\u2026 (1 more byte)"},
        {"far over", fill + "b" + repeated('c', 1'000'000), fill + "b\u2026 (1000000 more bytes)"},
        {"a character across the limit", fill + "é", fill + "\u2026 (2 more bytes)"},
        {"a four-byte character across the limit", repeated('a', logTextLimit - 2) + "👋",
         repeated('a', logTextLimit - 2) + "\u2026 (4 more bytes)"},
        {"an escape that just fits", repeated('a', logTextLimit - 2) + "\n", repeated('a', logTextLimit - 2) + "\\n"},
        {"an escape across the limit", fill + "\n", fill + "\u2026 (1 more byte)"},
        {"a long escape across the limit", repeated('a', logTextLimit - 5) + "\u2028x",
         repeated('a', logTextLimit - 5) + "\u2026 (4 more bytes)"},
        {"a stray byte across the limit", repeated('a', logTextLimit - 3) + "\xff",
         repeated('a', logTextLimit - 3) + "\u2026 (1 more byte)"},
        {"escapes all the way", repeated('\n', logTextLimit),
         [] {
             std::string half;
             for (std::size_t i = 0; i < logTextLimit / 2; ++i) half += "\\n";
             return half + "\u2026 (2048 more bytes)";
         }()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(logText(row.text), row.shown);
    }
}

TEST(LogText, Utf16RestIsCountedInUtf8Bytes) {
    const std::u16string fill(logTextLimit, u'a');
    EXPECT_EQ(logText(fill), std::string(logTextLimit, 'a'));
    // é takes 2 bytes in UTF-8, 👋 4 and a lone surrogate 3.
    EXPECT_EQ(logText(fill + u"é👋\xd800"), std::string(logTextLimit, 'a') + "\u2026 (9 more bytes)");
}

TEST(LogText, TakesAnyLimit) {
    EXPECT_EQ(logText("ann@example.org", 5), "ann@e\u2026 (10 more bytes)");
    EXPECT_EQ(logText("\n", 0), "\u2026 (1 more byte)");
    EXPECT_EQ(logText("", 0), "");
}

}  // namespace
}  // namespace halvik::server
