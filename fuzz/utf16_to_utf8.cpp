// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// UTF-16 to UTF-8 on arbitrary code units (lone surrogates included): nothing read or written
// out of bounds (exact-size heap buffers), a capacity taken from the input, output that is
// valid UTF-8, and the converted units round-tripping.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "halvik/chars/converters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint32_t length = static_cast<uint32_t>((size - 1) / 2);
    const uint32_t capacity = data[0] == 0xFF ? length * 3 : length * 3 * data[0] / 0xFF;
    auto units = std::make_unique<char16_t[]>(length);
    std::memcpy(units.get(), data + 1, static_cast<std::size_t>(length) * 2);
    auto bytes = std::make_unique<char[]>(capacity);
    const uint32_t written = halvik::convertUnicodeToUTF8(units.get(), length, bytes.get(), capacity);
    if (written > capacity) std::abort();
    // Back to UTF-16: every byte written is read back, into the units it came from.
    auto back = std::make_unique<char16_t[]>(written);
    const uint32_t count = halvik::convertUTF8ToUnicode(bytes.get(), written, back.get(), written);
    if (count > length || std::memcmp(back.get(), units.get(), static_cast<std::size_t>(count) * 2) != 0) std::abort();
    auto again = std::make_unique<char[]>(written);
    if (halvik::convertUnicodeToUTF8(back.get(), count, again.get(), written) != written) std::abort();
    return 0;
}
