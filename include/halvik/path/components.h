// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Splitting '/'-separated paths into components and joining them back, purely textually: the
// file system is never consulted and no component is resolved.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace halvik {

// Rules every operation here shares: '/' separates components; a run of separators counts as
// one; trailing separators are ignored (a path made only of separators is the root "/").

// The components of `path`, as views into it. An absolute path starts with the component "/";
// a path that ends in separators ends with the component "/" (the trailing separator).
// "/a//b/" -> {"/", "a", "b", "/"}; "a/b" -> {"a", "b"}; "///" -> {"/"}; "" -> {}.
[[nodiscard]] std::vector<std::u16string_view> pathComponents(std::u16string_view path);

// The components joined by '/'; a leading component "/" makes the path absolute and a final
// "/" (after the first) a trailing separator; empty components are skipped.
// {"/", "a", "b"} -> "/a/b"; {} -> "".
[[nodiscard]] std::u16string pathWithComponents(std::span<const std::u16string_view> components);

// The last component, a view into `path`: "/a/b.txt" -> "b.txt", "/a/b//" -> "b",
// "/" and "///" -> "/", "" -> "".
[[nodiscard]] std::u16string_view lastPathComponent(std::u16string_view path) noexcept;

// The part after the last '.' of the last component, a view into `path`; empty when there is
// none. The leading dot of a hidden name is not an extension dot: ".profile" -> "",
// "a.tar.gz/" -> "gz", "a." -> "", "/" -> "".
[[nodiscard]] std::u16string_view pathExtension(std::u16string_view path) noexcept;

// `path` without its last component and the separators before it, a view into `path`:
// "/a/b" -> "/a", "/a/b/" -> "/a", "/a" -> "/", "/" -> "/", "a" -> "", "" -> "".
[[nodiscard]] std::u16string_view stringByDeletingLastPathComponent(std::u16string_view path) noexcept;

// `path` without its trailing separators and the extension of its last component with its dot,
// a view into `path`: "/a/b.txt" -> "/a/b", "b..txt" -> "b.", ".profile" -> ".profile".
[[nodiscard]] std::u16string_view stringByDeletingPathExtension(std::u16string_view path) noexcept;

// The directory part of a path: `path` without one final '/', or else without its last
// component (stringByDeletingLastPathComponent). "/a/b/" -> "/a/b", "/a/b/c.txt" -> "/a/b",
// "/" -> "", "" -> "". A view into `path`.
[[nodiscard]] std::u16string_view stringByDeletingFileComponent(std::u16string_view path) noexcept;

// `path` and `component` joined by exactly one '/': trailing separators of both and leading
// separators of `component` are dropped. "/a/" + "b" -> "/a/b", "/" + "b" -> "/b",
// "/a" + "" -> "/a"; an empty path gives the component as it is: "" + "/b/" -> "/b".
[[nodiscard]] std::u16string stringByAppendingPathComponent(std::u16string_view path, std::u16string_view component);

// `path` without trailing separators, then '.' and `extension`: "a/" + "txt" -> "a.txt",
// "a.b" + "c" -> "a.b.c". An empty extension, or a path with no name to extend ("", "/"),
// gives the path without trailing separators.
[[nodiscard]] std::u16string stringByAppendingPathExtension(std::u16string_view path, std::u16string_view extension);

}  // namespace halvik
