// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// A whole number above zero written in decimal, as the job programs take their limits on the
// command line.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>

namespace halvik::server {

// The number that `text` is, all of it; none when it is empty, holds anything but digits, is 0
// or does not fit.
inline std::optional<uint64_t> positiveWholeNumber(std::string_view text) {
    uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || number == 0) return std::nullopt;
    return number;
}

}  // namespace halvik::server
