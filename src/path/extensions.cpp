// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/path/extensions.h"

#include <algorithm>

#include "base/ascii.h"
#include "halvik/path/components.h"
#include "halvik/path/file_type.h"
#include "halvik/text/character_search.h"
#include "halvik/text/string_lists.h"
#include "halvik/unicode/comparison.h"

namespace halvik {
namespace {

// The extension up to, not including, a '?' that starts a query.
std::u16string_view extensionBeforeQuery(std::u16string_view path) {
    const std::u16string_view extension = pathExtension(path);
    // Without a '?', find returns npos and the minimum turns it into the full length. "jpg?x=1" is
    // cut to "jpg".
    return extension.substr(0, std::min(extension.find(u'?'), extension.size()));
}

bool listed(std::u16string_view extension, std::span<const std::u16string> extensions) {
    // A path without an extension matches nothing, even if the list holds an empty string.
    return !extension.empty() && containsStringNoCase(extensions, extension);
}

}  // namespace

std::u16string stringByAppendingPathExtensionIfNecessary(std::u16string_view path, std::u16string_view extension) {
    const std::u16string_view present = pathExtension(path);
    // An extension that differs only in case counts as present, so "a.TXT" is not turned into
    // "a.TXT.txt".
    if (present.size() == extension.size() && equalsNoCase(present, extension)) return std::u16string(path);
    return stringByAppendingPathExtension(path, extension);
}

std::u16string stringByReplacingPathExtensionWith(std::u16string_view path, std::u16string_view extension) {
    // "a.txt" with "md" becomes "a", then "a.md"; an empty extension just removes the old one.
    return stringByAppendingPathExtension(stringByDeletingPathExtension(path), extension);
}

bool stringURLMatchingExtensions(std::u16string_view text, std::span<const std::u16string> extensions) {
    if (text.size() < 2) return false;
    std::u16string_view path = text;
    // Text that starts with '.' or '/' is taken as a path at once, and no scheme is looked for.
    if (text.front() != u'.' && text.front() != u'/') {
        if (const std::size_t scheme = text.find(u"://"); scheme != std::u16string_view::npos) {
            const uint32_t pathStart = findOneOf(text, u"/?", static_cast<uint32_t>(scheme + 3), false);
            if (pathStart == NotFound) return false;
            path = text.substr(pathStart);
        }
    }
    return listed(extensionBeforeQuery(path), extensions);
}

bool pathMatchingExtensions(std::u16string_view path, std::span<const std::u16string> extensions) {
    return listed(pathExtension(path), extensions);
}

bool pathMatchingExtensionsOrTypes(std::u16string_view path, std::span<const std::u16string> extensionsOrTypes) {
    if (extensionsOrTypes.empty() || path.empty()) return false;
    // The extension is tried first, which spares reading the file's attribute when it matches.
    if (pathMatchingExtensions(path, extensionsOrTypes)) return true;
    const std::optional<std::u16string> type = hfsTypeOfFile(path);
    // The type comes with its single quotes, so a list entry must be written with them too, as
    // 'TEXT'.
    return type && !type->empty() && containsString(extensionsOrTypes, *type);
}

std::u16string_view validPathExtension(std::u16string_view path) noexcept {
    const std::u16string_view extension = extensionBeforeQuery(path);
    if (extension.empty() || extension.size() > 15) return emptyString;
    // One other character, as in "a_b", rejects the whole extension.
    return std::all_of(extension.begin(), extension.end(), ascii::isLetterOrDigit<char16_t>) ? extension : emptyString;
}

}  // namespace halvik
