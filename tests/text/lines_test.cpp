// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/text/lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "halvik/chars/character_classes.h"
#include "halvik/types.h"
#include "test_support.h"

namespace halvik {
namespace {

using testing::utf8;

using Lines = std::vector<std::u16string_view>;

TEST(Lines, SplitAfterEachLineEnd) {
    struct Row {
        std::u16string_view text;
        Lines expected;
    };
    const Row rows[] = {
        {u"", {}},
        {u"abc", {u"abc"}},
        {u"ab\r\ncd", {u"ab\r\n", u"cd"}},
        {u"ab\n\n", {u"ab\n", u"\n"}},
        {u"ab\n\rc", {u"ab\n", u"\r", u"c"}},
        {u"a\r", {u"a\r"}},
        {u"\r\r\n", {u"\r", u"\r\n"}},
        {u"\n", {u"\n"}},
        {u"a\fb\u2028c\u2029d\u0003e\uFFFCf\uFEFFg",
         {u"a\f", u"b\u2028", u"c\u2029", u"d\u0003", u"e\uFFFC", u"f\uFEFF", u"g"}},
        {u"a\tb\u00A0c\u0085d", {u"a\tb\u00A0c\u0085d"}},  // tab, no-break space, NEL are no feeds
        {u"\U0001F600\n\u0301", {u"\U0001F600\n", u"\u0301"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(utf8(row.text));
        EXPECT_EQ(lines(row.text), row.expected);
    }
}

// The rule of the lines, one code unit at a time.
Lines linesOneByOne(std::u16string_view text) {
    Lines result;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!isFeed(text[i]) && i + 1 < text.size()) continue;
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        result.push_back(text.substr(start, i + 1 - start));
        start = i + 1;
    }
    return result;
}

// Each line end, and each code unit a block-wise search could take for one, at every offset of
// two blocks of 16 code units, the last partial block and the end included.
TEST(Lines, EachLineEndAtEveryOffset) {
    const std::u16string_view ends[] = {u"\n",     u"\r",     u"\r\n",   u"\n\r",   u"\f",     u"\u2028", u"\u2029",
                                        u"\u0003", u"\uFFFC", u"\uFEFF", u"\t",     u"\u000B", u"\u000E", u"\u0002",
                                        u"\u2027", u"\u202A", u"\uFEFE", u"\uFFFD", u"\uFFFF", u"\u0085"};
    for (std::size_t length = 0; length <= 40; ++length) {
        for (std::size_t at = 0; at <= length; ++at) {
            for (const std::u16string_view end : ends) {
                std::u16string text(length, u'x');
                text.insert(at, end);
                SCOPED_TRACE(utf8(text));
                ASSERT_EQ(lines(text), linesOneByOne(text));
                const auto feed = std::find_if(text.begin(), text.end(), isFeed);
                ASSERT_EQ(firstLine(text), std::u16string_view(text.begin(), feed));
            }
        }
    }
}

TEST(Lines, JoinBackToTheText) {
    // Feeds and their neighbours, which a block-wise search must tell apart from them.
    const std::u16string alphabet =
        u"ab \r\n\f\u2028\u2029\u0003\uFFFC\uFEFF\t\u0001\u000B\u000E\u2027\u202A\uFEFE\uFFFD";
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    for (int round = 0; round < 500; ++round) {
        std::u16string text(static_cast<std::size_t>(round % 70), u' ');
        for (auto& c : text) c = alphabet[pick(random)];
        SCOPED_TRACE(utf8(text));
        std::u16string joined;
        const Lines parts = lines(text);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            joined += parts[i];
            EXPECT_FALSE(parts[i].empty());
            // Only the last line may end without a feed, and every line end is at its line's end.
            EXPECT_EQ(hasFeedOfLine(parts[i]), i + 1 < parts.size() || hasFeedOfLine(text));
        }
        EXPECT_EQ(joined, text);
        EXPECT_EQ(parts, linesOneByOne(text));
    }
}

TEST(FirstLine, TextBeforeTheFirstFeed) {
    struct Row {
        std::u16string_view text, expected;
    };
    const Row rows[] = {
        {u"", u""}, {u"ab\r\ncd", u"ab"}, {u"\nab", u""}, {u"abc", u"abc"}, {u"a\u2029b", u"a"}, {u"a\tb", u"a\tb"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(utf8(row.text));
        EXPECT_EQ(firstLine(row.text), row.expected);
    }
    const std::u16string noFeed = u"abc";
    EXPECT_EQ(firstLine(noFeed).data(), noFeed.data());  // the receiver itself
}

TEST(FeedOfLine, TheWholeTrailingRunOfFeeds) {
    struct Row {
        std::u16string_view text, feeds;
        bool hasFeed;
    };
    const Row rows[] = {
        {u"", u"", false},
        {u"ab\r\ncd", u"", false},
        {u"ab\n\n", u"\n\n", true},
        {u"ab\r\n", u"\r\n", true},
        {u"\n\r\n", u"\n\r\n", true},
        {u"ab\n ", u"", false},
        {u"a\uFEFF", u"\uFEFF", true},
        {u"a\t", u"", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(utf8(row.text));
        EXPECT_EQ(feedOfLine(row.text), row.feeds);
        EXPECT_EQ(hasFeedOfLine(row.text), row.hasFeed);
    }
}

}  // namespace
}  // namespace halvik
