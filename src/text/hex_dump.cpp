// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/text/hex_dump.h"

namespace halvik {

// Writes each code unit as four lowercase hex digits, highest first, with the separator only
// between units: U+0041 and U+00E9 with a space give "0041 00e9".
std::u16string dump(std::u16string_view text, std::optional<std::u16string_view> separator) {
    static constexpr char16_t digits[] = u"0123456789abcdef";
    const std::u16string_view between = separator.value_or(std::u16string_view{});
    std::u16string out;
    // An empty text must leave here, as size() - 1 below would wrap around.
    if (text.empty()) return out;
    out.reserve(text.size() * 4 + (text.size() - 1) * between.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i > 0) out += between;
        const char16_t c = text[i];
        for (int shift = 12; shift >= 0; shift -= 4) out += digits[(c >> shift) & 0xF];
    }
    return out;
}

}  // namespace halvik
