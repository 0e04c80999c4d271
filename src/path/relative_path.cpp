// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/path/relative_path.h"

#include <algorithm>

#include "halvik/path/components.h"
#include "halvik/path/standardize.h"

namespace halvik {

// Shared leading components of the two standardized paths are dropped; each one left in the
// directory becomes "../", then the rest of the path follows. "/a/b/c" seen from "/a/d" shares "/"
// and "a", so "d" gives "../" and the result is "../b/c".
std::u16string relativePathToDirectory(std::u16string_view path, std::u16string_view directory) {
    const std::u16string standardPath = stringByStandardizingPath(path);
    const std::u16string standardDirectory = stringByStandardizingPath(directory);
    const std::vector<std::u16string_view> target = pathComponents(standardPath);
    const std::vector<std::u16string_view> base = pathComponents(standardDirectory);
    const auto [targetRest, baseRest] = std::mismatch(target.begin(), target.end(), base.begin(), base.end());

    std::u16string relative;
    relative.reserve(path.size() + 3 * static_cast<std::size_t>(base.end() - baseRest));
    // The directory is the path itself or one of its ancestors, so nothing climbs; equal paths
    // give just "./".
    if (baseRest == base.end()) relative = u"./";
    for (auto up = baseRest; up != base.end(); ++up) relative += u"../";
    for (auto component = targetRest; component != target.end(); ++component) {
        if (component != targetRest) relative += u'/';
        relative += *component;
    }
    return relative;
}

}  // namespace halvik
