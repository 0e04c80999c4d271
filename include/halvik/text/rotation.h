// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Rotating the ASCII letters of a text through the alphabet (ROT13 and its kin).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace halvik {

// `text` with 'a'..'z' and 'A'..'Z' each moved `count` mod 26 places on, wrapping within its
// case; every other code unit, accented letters included, stays. A count that is a multiple of
// 26 gives the text unchanged: "Zz" by 1 -> "Aa", by 27 the same.
[[nodiscard]] std::u16string stringByRotating(std::u16string_view text, uint32_t count);

// stringByRotating by 13, its own inverse: "Hello, World" -> "Uryyb, Jbeyq".
[[nodiscard]] std::u16string stringByRotating13(std::u16string_view text);

}  // namespace halvik
