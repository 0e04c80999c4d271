// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/path/components.h"

#include "path/separators.h"

namespace halvik {

using detail::isRoot;
using detail::separator;
using detail::withoutTrailingSeparators;

// Splits, joins and edits paths as plain text, without asking the file system. The functions that
// shorten a path return views into the caller's string, which must outlive them; those that build
// a longer one return a new string. Most first drop trailing separators, so "a.txt/" is handled
// like "a.txt".
std::vector<std::u16string_view> pathComponents(std::u16string_view path) {
    std::vector<std::u16string_view> components;
    if (path.empty()) return components;
    const std::size_t n = path.size();
    std::size_t i = 0;
    if (path[0] == separator) {
        // A run of leading separators becomes one "/" component, so "//a" gives "/" and "a".
        components.push_back(path.substr(0, 1));
        while (i < n && path[i] == separator) ++i;
    }
    while (i < n) {
        const std::size_t start = i;
        while (i < n && path[i] != separator) ++i;
        components.push_back(path.substr(start, i - start));
        if (i == n) break;
        const std::size_t firstSeparator = i;
        while (i < n && path[i] == separator) ++i;
        // Trailing separators are kept as one last "/" component: "/a//b/" gives "/", "a", "b",
        // "/".
        if (i == n) components.push_back(path.substr(firstSeparator, 1));
    }
    return components;
}

std::u16string pathWithComponents(std::span<const std::u16string_view> components) {
    std::size_t size = 0;
    // One unit more per component leaves room for a separator before it, so the string does not
    // grow while joining.
    for (std::u16string_view component : components) size += component.size() + 1;
    std::u16string path;
    path.reserve(size);
    for (std::size_t k = 0; k < components.size(); ++k) {
        const std::u16string_view component = components[k];
        if (component.empty()) continue;
        const bool isSeparator = component == u"/";
        if (isSeparator) {
            // A "/" component adds a separator unless one is already there: "/", "a", "/" gives
            // "/a/".
            if (path.empty() || path.back() != separator) path += separator;
            continue;
        }
        if (!path.empty() && path.back() != separator) path += separator;
        path += component;
    }
    return path;
}

std::u16string_view lastPathComponent(std::u16string_view path) noexcept { return detail::lastComponent(path); }

std::u16string_view pathExtension(std::u16string_view path) noexcept {
    const std::u16string_view trimmed = withoutTrailingSeparators(path);
    // One backward search: the extension's dot is the last dot only if no separator follows it.
    const std::size_t dot = simd::findLast(trimmed.data(), trimmed.size(), u'.', detail::separator);
    // A dot that begins its component (a hidden name's) is no extension dot.
    if (dot == simd::noPosition || trimmed[dot] != u'.' || dot == 0 || trimmed[dot - 1] == detail::separator) return {};
    return trimmed.substr(dot + 1);
}

std::u16string_view stringByDeletingLastPathComponent(std::u16string_view path) noexcept {
    const std::u16string_view trimmed = withoutTrailingSeparators(path);
    if (isRoot(trimmed)) return trimmed;
    const std::size_t slash = trimmed.rfind(separator);
    if (slash == std::u16string_view::npos) return {};
    // The slash is passed along with the text before it, so that "/a" hands on "/" and not an
    // empty string.
    return withoutTrailingSeparators(trimmed.substr(0, slash + 1));
}

std::u16string_view stringByDeletingPathExtension(std::u16string_view path) noexcept {
    const std::u16string_view trimmed = withoutTrailingSeparators(path);
    const std::size_t extension = pathExtension(trimmed).size();
    // A dot with nothing behind it ("a.") is an empty extension and is not removed.
    if (extension == 0) return trimmed;
    // The 1 is the dot: for "a.txt" this keeps 5 - 3 - 1 = 1 unit, "a".
    return trimmed.substr(0, trimmed.size() - extension - 1);
}

std::u16string_view stringByDeletingFileComponent(std::u16string_view path) noexcept {
    if (path.empty()) return path;
    // Just one separator goes here, so "a/b/" gives "a/b" with its last name intact, while "a/b"
    // gives "a".
    if (path.back() == separator) return path.substr(0, path.size() - 1);
    return stringByDeletingLastPathComponent(path);
}

std::u16string stringByAppendingPathComponent(std::u16string_view path, std::u16string_view component) {
    const std::u16string_view base = withoutTrailingSeparators(path);
    // With nothing to append to, the component keeps its leading separators: "/b" stays absolute.
    if (base.empty()) return std::u16string(withoutTrailingSeparators(component));
    std::size_t first = 0;
    while (first < component.size() && component[first] == separator) ++first;
    // Separators on both sides of the name are dropped, so "a" and "//b/" join to "a/b".
    const std::u16string_view name = withoutTrailingSeparators(component.substr(first));
    std::u16string joined;
    joined.reserve(base.size() + 1 + name.size());
    joined = base;
    if (!name.empty()) {
        // A root base already ends in a separator and gets no second one.
        if (joined.back() != separator) joined += separator;
        joined += name;
    }
    return joined;
}

std::u16string stringByAppendingPathExtension(std::u16string_view path, std::u16string_view extension) {
    const std::u16string_view base = withoutTrailingSeparators(path);
    std::u16string result;
    // An empty path or the root has no name that could carry an extension, and an empty extension
    // adds no dot.
    if (extension.empty() || base.empty() || isRoot(base)) return result.assign(base);
    result.reserve(base.size() + 1 + extension.size());
    result.append(base).append(1, u'.').append(extension);
    return result;
}

}  // namespace halvik
