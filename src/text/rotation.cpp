// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/text/rotation.h"

#include <algorithm>
#include <array>

namespace halvik {

// Shifts the ASCII letters along the alphabet, wrapping after z and keeping their case, through a
// table built on each call.
std::u16string stringByRotating(std::u16string_view text, uint32_t count) {
    const unsigned shift = count % 26;
    if (shift == 0) return std::u16string(text);
    std::array<char16_t, 128> ascii{};
    // Starting from the identity leaves digits, punctuation and controls unchanged.
    for (unsigned c = 0; c < ascii.size(); ++c) ascii[c] = static_cast<char16_t>(c);
    for (unsigned letter = 0; letter < 26; ++letter) {
        // With shift 3, 'y' is letter 24 and (24 + 3) % 26 = 1 gives 'b'.
        const unsigned rotated = (letter + shift) % 26;
        ascii['a' + letter] = static_cast<char16_t>('a' + rotated);
        ascii['A' + letter] = static_cast<char16_t>('A' + rotated);
    }
    std::u16string result(text.size(), u'\0');
    std::transform(text.begin(), text.end(), result.begin(), [&ascii](char16_t c) { return c < 128 ? ascii[c] : c; });
    return result;
}

// 13 is half of 26, so a second call restores the text.
std::u16string stringByRotating13(std::u16string_view text) { return stringByRotating(text, 13); }

}  // namespace halvik
