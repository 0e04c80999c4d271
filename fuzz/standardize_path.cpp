// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Path standardisation on any text: it never crashes, is idempotent, never yields "." or ".."
// components or doubled separators, and the relative path between two paths can be built.
#include <cstdlib>

#include "halvik/path/components.h"
#include "halvik/path/relative_path.h"
#include "halvik/path/standardize.h"
#include "text_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::u16string path = halvik::fuzz::Input(data, size).rest();
    const std::u16string standardized = halvik::standardizedPath(path);
    if (halvik::standardizedPath(standardized) != standardized) std::abort();
    for (std::u16string_view component : halvik::pathComponents(standardized)) {
        if (component == u"." || component == u"..") std::abort();
    }
    if (standardized.find(u"//") != std::u16string::npos) std::abort();

    const std::u16string platform = halvik::stringByStandardizingPath(path);
    if (halvik::stringByStandardizingPath(platform) != platform) std::abort();
    if (platform.size() > 1 && platform.back() == u'/') std::abort();

    (void)halvik::stringByDeletingFirstPathComponent(path);
    (void)halvik::relativePathToDirectory(path, standardized);
    (void)halvik::stringByDeletingPathExtension(path);
    (void)halvik::stringByDeletingLastPathComponent(path);
    return 0;
}
