// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// A set of UTF-16 code units held as one bit per code unit value (8192 bytes).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "halvik/types.h"

namespace halvik {

// Code unit c is a member when bit (c % 8) of byte (c / 8) is set, bit 0 being the least
// significant; the first 8192 bytes of a Unicode set's bitmap representation have this layout.
// Surrogate code units are members only when set explicitly.
class CharacterBitmap {
public:
    static constexpr std::size_t byteCount = 8192;

    constexpr CharacterBitmap() = default;

    // The bitmap of exactly the code units of `members`.
    static constexpr CharacterBitmap of(std::u16string_view members) {
        CharacterBitmap bitmap;
        for (unichar c : members) bitmap.add(c);
        return bitmap;
    }

    [[nodiscard]] constexpr bool contains(unichar c) const { return (bytes_[c >> 3] & (1u << (c & 7))) != 0; }
    constexpr void add(unichar c) { bytes_[c >> 3] = static_cast<uint8_t>(bytes_[c >> 3] | (1u << (c & 7))); }
    constexpr void remove(unichar c) { bytes_[c >> 3] = static_cast<uint8_t>(bytes_[c >> 3] & ~(1u << (c & 7))); }

    // The raw 8192 bytes, in the layout above.
    [[nodiscard]] constexpr const uint8_t* data() const { return bytes_.data(); }
    [[nodiscard]] constexpr uint8_t* data() { return bytes_.data(); }

    friend constexpr bool operator==(const CharacterBitmap&, const CharacterBitmap&) = default;

private:
    std::array<uint8_t, byteCount> bytes_{};
};

}  // namespace halvik
