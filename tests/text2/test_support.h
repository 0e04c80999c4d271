// Helpers shared by the text tests: readable traces for UTF-16 texts.
#pragma once

#include <string>
#include <string_view>

namespace halvik::testing {

// The text as UTF-8 for SCOPED_TRACE; code units above U+007F are written as \uXXXX.
inline std::string traceable(std::u16string_view text) {
    std::string out;
    static const char digits[] = "0123456789abcdef";
    for (char16_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += digits[(c >> shift) & 0xF];
        }
    }
    return out;
}

}  // namespace halvik::testing
