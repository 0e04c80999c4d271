// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The path that leads from a directory to another path.
#pragma once

#include <string>
#include <string_view>

namespace halvik {

// `path` relative to `directory`. Both are first standardised (stringByStandardizingPath) and
// split into components; behind their common leading components comes one "../" for every
// component of `directory` left over, or "./" when none is, then the rest of `path` joined by '/'.
// Components compare exactly (case-sensitive).
// "/a/b/c/f.txt" to "/a/b/x" -> "../c/f.txt"; "/a/b/f" to "/a/b" -> "./f"; "/a/b" to "/a/b" ->
// "./"; "/a" to "/a/b/c" -> "../../"; "a" to "/x" -> "../../a" (no common component).
[[nodiscard]] std::u16string relativePathToDirectory(std::u16string_view path, std::u16string_view directory);

}  // namespace halvik
