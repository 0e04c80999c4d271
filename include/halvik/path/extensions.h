// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Testing and changing the extension of a path, and testing paths and URLs against lists of
// extensions or file types.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace halvik {

// Extensions are taken with pathExtension: the part after the last '.' of the last component,
// none for a hidden name's leading dot. Lists hold extensions without their dot ("mp3") and are
// searched case-insensitively (containsStringNoCase); an empty list matches nothing.

// `path` itself when its extension already equals `extension` case-insensitively (two empty ones
// count as equal), else `path` with '.' and `extension` appended (stringByAppendingPathExtension).
// "song.MP3" + "mp3" -> "song.MP3"; "song" + "mp3" -> "song.mp3"; "song.mp3" + "ogg" ->
// "song.mp3.ogg"; "song" + "" -> "song".
[[nodiscard]] std::u16string stringByAppendingPathExtensionIfNecessary(std::u16string_view path,
                                                                       std::u16string_view extension);

// `path` without its extension, then with `extension` appended: "a.txt" + "md" -> "a.md",
// "a" + "md" -> "a.md"; an empty `extension` just removes the old one.
[[nodiscard]] std::u16string stringByReplacingPathExtensionWith(std::u16string_view path,
                                                                std::u16string_view extension);

// The extension of a URL's path or of a path is in `extensions`. A text that begins with neither
// '.' nor '/' and holds "://" is a URL: its path starts at the first '/' or '?' behind the "://",
// and without one there is no path (false). The extension ends before a '?'. False for texts
// shorter than 2 code units. "proto://server/a/b.MP3?x=1" matches {"mp3"}; "proto://server" and
// "x" match nothing; "/music/a.ogg" and "./a.mp3" are paths.
[[nodiscard]] bool stringURLMatchingExtensions(std::u16string_view text, std::span<const std::u16string> extensions);

// The extension of `path` is not empty and is in `extensions`: "a.Mp3" matches {"mp3"}, "mp3"
// does not.
[[nodiscard]] bool pathMatchingExtensions(std::u16string_view path, std::span<const std::u16string> extensions);

// pathMatchingExtensions, or else the file's type code in quoted form (hfsTypeOfFile: "'MPG3'",
// read from the file's extended attribute) is in the list exactly (case-sensitive). False for an
// empty list or path; a missing file or one without a type matches by its extension only.
[[nodiscard]] bool pathMatchingExtensionsOrTypes(std::u16string_view path,
                                                 std::span<const std::u16string> extensionsOrTypes);

// The extension of `path`, cut before a '?', when it has 1 to 15 code units that are all ASCII
// letters or digits; else emptyString. A view into `path`.
// "a.mp3" -> "mp3"; "a.mp3?x=1" -> "mp3"; "a.tar-gz", "a" and 16-letter extensions -> "".
[[nodiscard]] std::u16string_view validPathExtension(std::u16string_view path) noexcept;

}  // namespace halvik
