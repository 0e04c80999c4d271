// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Private membership test for a small set of code units given as a text: a 256-bit map for the
// Latin-1 members, and a full 8 KiB bitmap only when the set holds anything above U+00FF.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "halvik/chars/character_bitmap.h"
#include "halvik/types.h"

namespace halvik::detail {

class CodeUnitSet {
public:
    explicit CodeUnitSet(std::u16string_view members) {
        for (unichar c : members) {
            if (c < 256) {
                low_[c >> 6] |= uint64_t{1} << (c & 63);
            } else {
                if (!high_) high_.emplace();
                high_->add(c);
            }
        }
    }

    [[nodiscard]] bool contains(unichar c) const {
        if (c < 256) return ((low_[c >> 6] >> (c & 63)) & 1u) != 0;
        return high_ && high_->contains(c);
    }

    // True when only Latin-1 members exist, so any code unit above U+00FF is known to be outside.
    [[nodiscard]] bool onlyLatin1() const { return !high_.has_value(); }

private:
    std::array<uint64_t, 4> low_{};
    std::optional<CharacterBitmap> high_;
};

}  // namespace halvik::detail
