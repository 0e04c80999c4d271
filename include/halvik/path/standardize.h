// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Standardising paths textually: empty and "." components removed and ".." resolved without
// consulting the file system (symbolic links are not followed).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace halvik {

// The components of `path` (pathComponents) without empty, "." and trailing "/" components, each
// ".." removing itself and the component before it. The leading "/" counts as a component, so
// "/../a" -> {"a"} and "/.." -> {}; a ".." with nothing before it is dropped: "../a" -> {"a"}.
// Views into `path`.
[[nodiscard]] std::vector<std::u16string_view> standardizedPathComponents(std::u16string_view path);

// The standardized components joined by '/': "/a/./b//../c/" -> "/a/c", "a/b/.." -> "a",
// "../a" -> "a", "/.." -> "". The root alone stays the root: "/" -> "/".
[[nodiscard]] std::u16string standardizedPath(std::u16string_view path);

// The standardized path without its root and its first component, always relative:
// "/a/b/c" -> "b/c", "a/b" -> "b"; "/a", "/" and "" -> "".
[[nodiscard]] std::u16string stringByDeletingFirstPathComponent(std::u16string_view path);

// The path standardised textually, without asking the file system: a leading tilde expanded
// (stringByExpandingTildeInPath), empty and "." components removed, ".." removing the component
// before it; a ".." right after the root is dropped ("/../a" -> "/a"), and leading ".." of a
// relative path are kept ("../a/../../b" -> "../../b"). No trailing separator: "/a/b/" -> "/a/b",
// "/" -> "/"; a relative path that resolves to nothing gives "" ("a/.." -> "", "." -> ""). A
// name beginning with '~' that comes first only once "." is gone or ".." has removed what stood
// before it keeps "./" before it, so that it is not taken for a home folder later:
// "./~x/a" -> "./~x/a", "~no-such-user/../~x" -> "./~x".
[[nodiscard]] std::u16string stringByStandardizingPath(std::u16string_view path);

}  // namespace halvik
