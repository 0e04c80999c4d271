// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Small in-place edits of a text by code unit and by substring, and tab expansion and compression
// at fixed tab stops.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "halvik/types.h"

namespace halvik {

// Indexes and ranges outside their text are a programming error: debug builds stop on an
// assertion; release builds (NDEBUG) clamp them to the text, as each operation says.

// Appends the code units of `range` in `source`. Nothing happens when range.length, read as
// signed 32-bit, is 0 or less. Release builds cut a range reaching past `source` at its end.
// `source` may be a view into `text`.
void appendSubstring(std::u16string& text, std::u16string_view source, Range range);

// Deletes the one code unit at `index`. Release builds ignore an index at or past the end.
void deleteCharacter(std::u16string& text, uint32_t index);

// Deletes every occurrence of `target`, found left to right without overlap and compared code
// unit by code unit: "ab" from "abcabAB" leaves "cAB", "aa" from "aaa" leaves "a". An empty
// target deletes nothing.
void deleteString(std::u16string& text, std::u16string_view target);

void appendCharacter(std::u16string& text, unichar c);

// Appends `length` code units from `characters`; nothing when the count is 0 or the pointer null.
void appendCharacters(std::u16string& text, const unichar* characters, uint32_t length);

// Appends `source` without its leading and trailing whitespace and line ends (the same class as
// trimWhiteSpaces); nothing for an absent `source`. `source` may be a view into `text`.
void appendTrimmedString(std::u16string& text, std::optional<std::u16string_view> source);

// Inserts `c` before the code unit at `atIndex`; an index equal to the length appends. Release
// builds append for an index past the end.
void insertCharacter(std::u16string& text, unichar c, uint32_t atIndex);

// Tab stops lie at the columns that are multiples of `tabWidth`. A column counts code units since
// the start of the text or the last feed (see isFeed). A tab width of 0 leaves the text unchanged.

// Replaces every tab by the spaces that reach the next tab stop (a tab on a stop becomes
// tabWidth spaces): with width 4, "a\tb" becomes "a   b". One pass into the result. Should the
// expanded text exceed 0x7FFFFFFF code units, the text is left unchanged.
void decodeTabs(std::u16string& text, uint32_t tabWidth);

// Replaces every run of blanks (the space class: space, tab, U+00A0 and the other Zs) that
// reaches a tab stop by one tab; tabs inside the run count to their stop. A run that ends before
// the next stop, a feed or the end stays: with width 4, "ab  cd" becomes "ab\tcd", "a  b" stays.
void encodeTabs(std::u16string& text, uint32_t tabWidth);

}  // namespace halvik
