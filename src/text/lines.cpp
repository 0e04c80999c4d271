// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/text/lines.h"

#include "halvik/chars/character_classes.h"
#include "halvik/text/character_search.h"
#include "text/feeds.h"

namespace halvik {

std::vector<std::u16string_view> lines(std::u16string_view text) {
    std::vector<std::u16string_view> result;
    const unichar* const units = text.data();
    const std::size_t n = text.size();
    // Nearly every text ends its lines with LF or CR LF: counting line feeds, which is cheap,
    // allocates the result once. Other line ends grow it.
    result.reserve(std::size_t{countCharacter(text, u'\n')} + 1);
    std::size_t start = 0;
    detail::forEachFeed(units, n, [&](std::size_t feed) {
        if (feed < start) return;  // the line feed of a CR LF, already in its line
        std::size_t end = feed + 1;
        if (units[feed] == u'\r' && end < n && units[end] == u'\n') ++end;
        result.emplace_back(units + start, end - start);
        start = end;
    });
    if (start < n) result.emplace_back(units + start, n - start);
    return result;
}

std::u16string_view firstLine(std::u16string_view text) noexcept {
    const std::size_t feed = detail::findFeed(text.data(), 0, text.size());
    return feed == 0 ? emptyString : text.substr(0, feed);
}

std::u16string_view feedOfLine(std::u16string_view text) noexcept {
    std::size_t start = text.size();
    while (start > 0 && isFeed(text[start - 1])) --start;
    return start == text.size() ? emptyString : text.substr(start);
}

bool hasFeedOfLine(std::u16string_view text) { return !text.empty() && isFeed(text.back()); }

}  // namespace halvik
