// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Lines and line ends of a text: its lines as views, its first line, and the run of feeds it
// ends with. Questions about a whole text are in predicates.h.
#pragma once

#include <string_view>
#include <vector>

namespace halvik {

// A line end is one feed (U+000C, U+000A, U+000D, U+2028, U+2029, U+0003, U+FFFC, U+FEFF; see
// isFeed), except that CR followed by LF is one line end of two code units. LF CR and CR CR are
// two line ends. Tab and U+00A0 are not feeds.

// The lines of `text` in order, as views into it, each with its line end; the last line has
// none when the text does not end with a feed. No empty line follows a final line end, so the
// lines joined give back `text` exactly, and an empty text has no lines.
// "ab\nc" -> {"ab\n", "c"}; "ab\n\n" -> {"ab\n", "\n"}; "ab\n\rc" -> {"ab\n", "\r", "c"}.
[[nodiscard]] std::vector<std::u16string_view> lines(std::u16string_view text);

// The text before the first feed, a view into `text`: the whole text when it has no feed,
// emptyString when it is empty or begins with a feed.
[[nodiscard]] std::u16string_view firstLine(std::u16string_view text) noexcept;

// The whole run of feeds that ends the text, a view into it: "ab\n\n" gives "\n\n", "ab\r\n"
// gives "\r\n", a text of feeds only gives itself; emptyString when the last code unit is no feed.
[[nodiscard]] std::u16string_view feedOfLine(std::u16string_view text) noexcept;

// True when the last code unit is a feed; false for an empty text.
[[nodiscard]] bool hasFeedOfLine(std::u16string_view text);

}  // namespace halvik
