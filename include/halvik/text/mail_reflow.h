// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Reflowing text such as a mail body: the lines of a paragraph joined into one, paragraph breaks
// kept, runs of blanks collapsed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace halvik {

// One pass over the code units. Line ends are the feeds (isFeed; CR LF counts as one):
// - two or more line ends in a row become exactly two line feeds (one empty line);
// - a single line end before text becomes a line feed when the next line starts with '>', '-',
//   '/', '}' or a space, else one space, or nothing when the output so far is empty or ends in
//   a white code unit; a single line end at the very end of the text disappears;
// - every run of the space class (Zs and tab) becomes one space, at the ends too ("abc   " ->
//   "abc "); a line of blanks counts as text ("a\n  \nb" -> "a\n b").
// U+0003, U+FFFC and U+FEFF act as line ends; U+0085 is copied. All breaks written are U+000A.
// "Hello\r\nworld" -> "Hello world"; "Hello\n\n\n\nworld" -> "Hello\n\nworld"; "" -> "".
[[nodiscard]] std::u16string reformattedMailing(std::u16string_view text);

// Line by line: each line trimmed of whitespace and line ends (stringByTrimmingWhiteSpaces); the
// non-blank lines of a paragraph joined by one space; the first blank line after a paragraph
// writes its own line end twice (once when it is the last line), so paragraphs keep the text's
// own line-end style ("x\r\n\r\ny" stays); other blank lines vanish. Then every run of the space
// class becomes one space and every code unit of `set` is deleted (nothing for an absent set).
// "a\nb\n\nc" -> "a b\n\nc"; "  a  \n  b" -> "a b"; "a, b." with set ".," -> "a b"; "" -> "".
[[nodiscard]] std::u16string reformattedStringByRemovingCharactersOfString(std::u16string_view text,
                                                                           std::optional<std::u16string_view> set);

}  // namespace halvik
