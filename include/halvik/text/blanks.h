// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Removing every space, feed or white code unit of a text, and collapsing each run of them into
// one space or one line feed; each as a copying operation and its in-place twin.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace halvik {

// Classes: feed (U+000C, U+000A, U+000D, U+2028, U+2029, U+0003, U+FFFC, U+FEFF, see isFeed);
// space (Zs and tab); white (spaces, feeds, U+0085 and the other line ends). The result is never
// longer than the input. The copying form gives the same text as its in-place twin applied to a
// copy; both are one pass, linear on any input.

// Every code unit of the class removed: "\r\n\r\n" becomes empty, "a\t\u00A0b" without spaces "ab".
[[nodiscard]] std::u16string stringByRemovingFeeds(std::u16string_view text);
void removeFeeds(std::u16string& text);
[[nodiscard]] std::u16string stringByRemovingSpaces(std::u16string_view text);
void removeSpaces(std::u16string& text);
[[nodiscard]] std::u16string stringByRemovingWhiteCharacters(std::u16string_view text);
void removeWhiteCharacters(std::u16string& text);

// Every run of the white class (andFeeds) or of the space class replaced by one U+0020. Runs of
// one are replaced too (a tab becomes a space), and runs at the ends are kept as one space, not
// trimmed: "  a  " gives " a ". With andFeeds false, line ends are left as they are.
// The in-place twin returns the new length in code units (0 for an empty text).
[[nodiscard]] std::u16string stringByRemovingMultipleSpacesAndFeeds(std::u16string_view text, bool andFeeds);
uint32_t removeMultipleSpacesAndFeeds(std::u16string& text, bool andFeeds) noexcept;

// Every run of feeds replaced by one U+000A, which removes empty lines and turns CR LF into LF:
// "a\r\n\r\nb" gives "a\nb". A line holding only spaces is not empty: "a\n \nb" is kept.
// The in-place twin returns the new length in code units.
[[nodiscard]] std::u16string stringByRemovingMultipleFeeds(std::u16string_view text);
uint32_t removeMultipleFeeds(std::u16string& text) noexcept;

}  // namespace halvik
