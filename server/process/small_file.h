// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Reading the small files of /proc and /sys (and of the server's own folders) whole.
#pragma once

#include "process/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace halvik::server {

// The whole file; "" when it cannot be read.
[[nodiscard]] inline std::string readSmallFile(const char* path) {
    const UniqueFd file(::open(path, O_RDONLY | O_CLOEXEC));
    if (!file) return {};
    std::string text(4096, '\0');
    size_t size = 0;
    for (ssize_t count; (count = ::read(file.get(), text.data() + size, text.size() - size)) > 0;) {
        size += static_cast<size_t>(count);
        if (size == text.size()) text.resize(2 * size);
    }
    text.resize(size);
    return text;
}

}  // namespace halvik::server
