// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Cutting blanks, line ends, digits or one given code unit off the ends of a text, and removing
// every digit.
#pragma once

#include <string>
#include <string_view>

#include "halvik/types.h"

namespace halvik {

// Every trimming operation returns a view into `text`: the whole text when nothing is trimmed,
// emptyString when nothing is left, else the remaining middle part. Where an operation takes
// `andFeeds`, true trims the white class (spaces, line ends, U+0085, U+0003, U+FFFC, U+FEFF) and
// false the space class (Zs and tab; line ends stay).

// The trailing run of feeds (see isFeed); feeds at the start stay: "\nab\n" gives "\nab".
[[nodiscard]] std::u16string_view stringByTrimmingFeeds(std::u16string_view text) noexcept;
// One side or both: "  ab  " gives "ab  " (left), "  ab" (right), "ab" (both).
[[nodiscard]] std::u16string_view stringByTrimmingSpacesOfLeftSideAndFeeds(std::u16string_view text,
                                                                           bool andFeeds) noexcept;
[[nodiscard]] std::u16string_view stringByTrimmingSpacesOfRightSideAndFeeds(std::u16string_view text,
                                                                            bool andFeeds) noexcept;
[[nodiscard]] std::u16string_view stringByTrimmingSpacesAndFeeds(std::u16string_view text, bool andFeeds) noexcept;
// Runs of exactly `c` (no case folding: "Aa" trimmed of 'a' gives "A").
[[nodiscard]] std::u16string_view stringByTrimmingCharacter(std::u16string_view text, unichar c) noexcept;
[[nodiscard]] std::u16string_view stringByTrimmingPrefixCharacter(std::u16string_view text, unichar c) noexcept;
[[nodiscard]] std::u16string_view stringByTrimmingSuffixCharacter(std::u16string_view text, unichar c) noexcept;
// Both ends, digit class (decimal digits of every script): "12ab34" gives "ab".
[[nodiscard]] std::u16string_view stringByTrimmingDigits(std::u16string_view text) noexcept;

// `range` without its leading and trailing run of the white (andFeeds) or space class. A range
// holding nothing else gives the empty range at its end: " " over (0, 1) gives (1, 0). A range
// reaching past the end of `text` is first cut at the end.
[[nodiscard]] Range trimSpacesInRange(std::u16string_view text, Range range, bool andFeeds) noexcept;
// trimSpacesInRange with the white class.
[[nodiscard]] Range trimWhiteSpacesInRange(std::u16string_view text, Range range) noexcept;
// The code units of trimSpacesInRange, a view into `text`; emptyString when none are left.
[[nodiscard]] std::u16string_view stringByTrimmingSpacesInRange(std::u16string_view text, Range range,
                                                                bool andFeeds) noexcept;

// The whitespace-and-newline set (Zs, Zl, Zp, U+0009..U+000D, U+0085) cut at both ends, a view
// into `text`; U+0003, U+FFFC and U+FEFF stay.
[[nodiscard]] std::u16string_view stringByTrimmingWhiteSpaces(std::u16string_view text) noexcept;
void trimWhiteSpaces(std::u16string& text);

// In-place twins of the character trimming; a text made only of `c` becomes empty.
void trimPrefixCharacter(std::u16string& text, unichar c);
void trimSuffixCharacter(std::u16string& text, unichar c);
void trimCharacter(std::u16string& text, unichar c);

// Every code unit of the digit class removed, wherever it stands: "a1b2" gives "ab". One pass,
// linear also on a text of nothing but digits.
[[nodiscard]] std::u16string stringByRemovingDigits(std::u16string_view text);
void removeDigits(std::u16string& text);

}  // namespace halvik
