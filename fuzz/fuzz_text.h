// Turns fuzzer bytes into UTF-16 texts: two bytes per code unit, so lone surrogates, line ends,
// digits and every other code unit value occur.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace halvik::fuzz {

inline std::u16string codeUnits(const uint8_t* data, std::size_t size) {
    std::u16string text(size / 2, u'\0');
    for (std::size_t k = 0; k < text.size(); ++k)
        text[k] = static_cast<char16_t>(data[2 * k] | data[2 * k + 1] << 8);
    return text;
}

}  // namespace halvik::fuzz
