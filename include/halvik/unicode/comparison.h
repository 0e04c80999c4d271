// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Case-insensitive comparison of whole texts: ICU's full, locale-independent case folding.
#pragma once

#include <string_view>

namespace halvik {

// True when the two texts are equal after full case folding ('ß' equals "ss", 'K' U+212A
// equals 'k'). Equal code units and ASCII case differences are compared without folding.
// Compares code points, does not normalize first.
[[nodiscard]] bool equalsNoCase(std::u16string_view a, std::u16string_view b);

// Order after full case folding, by code point: negative when `a` comes first, 0 when equal.
[[nodiscard]] int compareNoCase(std::u16string_view a, std::u16string_view b) noexcept;

}  // namespace halvik
