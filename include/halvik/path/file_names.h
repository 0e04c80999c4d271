// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Turning arbitrary text, such as a title, into a name a file can have.
#pragma once

#include <string>
#include <string_view>

namespace halvik {

// `text` composed to normalization form C; leading and trailing '/' removed; every inner '/'
// turned into ':' (a ':' already there stays); every '~' turned into '-'; leading and trailing
// '.' removed; then cut after 255 code units (exactly there, even inside a surrogate pair, and
// not trimmed again). "/a/b/" -> "a:b"; "~/notes.txt" -> "-:notes.txt"; "..hidden." -> "hidden";
// "", "///" and "..." -> "". The cut counts UTF-16 code units, not the bytes of the file system.
[[nodiscard]] std::u16string stringByCreatingFilename(std::u16string_view text);

}  // namespace halvik
