// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Waiting with poll() on the way to a point in time.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>

namespace halvik::server {

// The timeout to give poll() before `deadline`: the milliseconds left, at most a minute (the
// caller then polls again); std::nullopt once the deadline has passed.
[[nodiscard]] inline std::optional<int> pollTimeoutUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    return static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 60'000));
}

}  // namespace halvik::server
