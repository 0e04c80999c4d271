// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The code units of a text written out as hexadecimal numbers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace halvik {

// Each code unit as four lower-case hexadecimal digits, in order, with `separator` between two
// (nothing between them when it is absent): "AB" -> "00410042", with "-" -> "0041-0042".
// Empty text gives an empty result.
[[nodiscard]] std::u16string dump(std::u16string_view text,
                                  std::optional<std::u16string_view> separator = std::nullopt);

}  // namespace halvik
