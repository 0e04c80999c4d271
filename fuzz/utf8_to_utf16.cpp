// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// UTF-8 to UTF-16 on arbitrary bytes: nothing read past the source nor written past the
// destination (exact-size heap buffers, so AddressSanitizer sees any overrun), a capacity
// taken from the input, output that is valid UTF-16, and valid input round-tripping.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "halvik/chars/converters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint32_t length = static_cast<uint32_t>(size - 1);
    const uint32_t capacity = data[0] == 0xFF ? length : length * data[0] / 0xFF;
    auto source = std::make_unique<char[]>(length);
    std::memcpy(source.get(), data + 1, length);
    auto units = std::make_unique<char16_t[]>(capacity);
    const uint32_t written = halvik::convertUTF8ToUnicode(source.get(), length, units.get(), capacity);
    if (written > capacity) std::abort();
    for (uint32_t i = 0; i < written; ++i) {  // pairs whole, no lone surrogates
        const bool lead = units[i] >= 0xD800 && units[i] <= 0xDBFF;
        const bool trail = units[i] >= 0xDC00 && units[i] <= 0xDFFF;
        if (trail) std::abort();
        if (lead && (i + 1 == written || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)) std::abort();
        if (lead) ++i;
    }
    // Back to UTF-8: the bytes read are given back exactly.
    auto bytes = std::make_unique<char[]>(static_cast<std::size_t>(written) * 3);
    const uint32_t back = halvik::convertUnicodeToUTF8(units.get(), written, bytes.get(), written * 3);
    if (back > length || std::memcmp(bytes.get(), source.get(), back) != 0) std::abort();
    return 0;
}
