// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Private helpers of the path operations: the separator and the shapes of a path's ends.
#pragma once

#include <string_view>

#include "simd/find_last.h"

namespace halvik::detail {

inline constexpr char16_t separator = u'/';

// `path` without trailing separators; a path made only of separators keeps its first one.
[[nodiscard]] constexpr std::u16string_view withoutTrailingSeparators(std::u16string_view path) {
    std::size_t end = path.size();
    while (end > 1 && path[end - 1] == separator) --end;
    return path.substr(0, end);
}

// True for the root "/" as withoutTrailingSeparators leaves it.
[[nodiscard]] constexpr bool isRoot(std::u16string_view trimmed) {
    return trimmed.size() == 1 && trimmed[0] == separator;
}

// The last component of `path` (see lastPathComponent), a view into it.
[[nodiscard]] inline std::u16string_view lastComponent(std::u16string_view path) {
    const std::u16string_view trimmed = withoutTrailingSeparators(path);
    if (isRoot(trimmed)) return trimmed;
    // Natural-order sorts of paths take the last component of both paths in every comparison.
    const std::size_t slash = simd::findLast(trimmed.data(), trimmed.size(), separator);
    return slash == simd::noPosition ? trimmed : trimmed.substr(slash + 1);
}

}  // namespace halvik::detail
