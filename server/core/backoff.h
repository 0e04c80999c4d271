// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Doubling waits between attempts: the first wait, then twice as long after each further
// failure, never longer than the longest.
#pragma once

#include <chrono>
#include <cstdint>

namespace halvik::server {

struct Backoff {
    std::chrono::milliseconds first;
    std::chrono::milliseconds longest;  // at least `first`

    // The wait after `failures` failed attempts in a row (1 for the first failure): first,
    // 2 × first, 4 × first, ... up to `longest`.
    [[nodiscard]] constexpr std::chrono::milliseconds after(uint32_t failures) const {
        std::chrono::milliseconds wait = first;
        for (uint32_t doubled = 1; doubled < failures && wait < longest; ++doubled) wait *= 2;
        return wait < longest ? wait : longest;
    }
};

}  // namespace halvik::server
