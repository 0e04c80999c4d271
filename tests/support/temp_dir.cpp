// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "temp_dir.h"

#include <stdlib.h>

#include <stdexcept>
#include <string>

namespace halvik::testing {

// Makes a uniquely named folder with mkdtemp, which replaces the X's of the pattern in place, and
// deletes it recursively on destruction, ignoring errors there.
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "halvik-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace halvik::testing
