// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/path/standardize.h"

#include "halvik/path/components.h"
#include "halvik/path/tilde.h"

namespace halvik {
namespace {

constexpr std::u16string_view root = u"/";
constexpr std::u16string_view parent = u"..";
constexpr std::u16string_view current = u".";

}  // namespace

std::vector<std::u16string_view> standardizedPathComponents(std::u16string_view path) {
    std::vector<std::u16string_view> kept;
    for (std::u16string_view component : pathComponents(path)) {
        if (component.empty() || component == current) continue;
        if (component == parent) {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        // A "/" is the root only as the first component; elsewhere it is a trailing separator.
        if (component == root && !kept.empty()) continue;
        kept.push_back(component);
    }
    return kept;
}

std::u16string standardizedPath(std::u16string_view path) {
    const std::vector<std::u16string_view> components = standardizedPathComponents(path);
    // What is left of "a/../" is its trailing separator, not a root.
    if (components.size() == 1 && components[0] == root && path.front() != u'/') return {};
    return pathWithComponents(components);
}

std::u16string stringByDeletingFirstPathComponent(std::u16string_view path) {
    const std::vector<std::u16string_view> kept = standardizedPathComponents(path);
    std::span<const std::u16string_view> components = kept;
    if (!components.empty() && components.front() == root) components = components.subspan(1);
    if (!components.empty()) components = components.subspan(1);
    return pathWithComponents(components);
}

std::u16string stringByStandardizingPath(std::u16string_view path) {
    const std::u16string expanded = stringByExpandingTildeInPath(path);
    std::vector<std::u16string_view> kept;
    for (std::u16string_view component : pathComponents(expanded)) {
        // Only the first component can be the root; a later "/" is a trailing separator.
        const bool trailingSeparator = component == root && component.data() != expanded.data();
        if (component == current || trailingSeparator) continue;
        if (component == parent) {
            if (kept.empty() || kept.back() == parent) {
                kept.push_back(component);
            } else if (kept.back() != root) {
                kept.pop_back();
            }
            continue;
        }
        kept.push_back(component);
    }
    std::u16string standardized = pathWithComponents(kept);
    // A name beginning with '~' that was not the first component ("./~/x", "~no-such-user/../~x")
    // keeps a "./" before it, or it would read as a home folder when the path is standardised
    // again.
    const bool tildeMovedFirst =
        !kept.empty() && kept.front().front() == u'~' && kept.front().data() != expanded.data();
    if (tildeMovedFirst) standardized.insert(0, u"./");
    return standardized;
}

}  // namespace halvik
