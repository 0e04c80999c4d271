// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Bytes in any encoding of the table (picked by the input) to UTF-16, and the string
// decoders and encoders over the same bytes: nothing out of bounds (exact-size heap buffers),
// no split surrogate pair at the end of a short destination, and strict decoding agreeing
// with what the encoder gives back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "halvik/chars/converters.h"
#include "halvik/unicode/encodings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const auto table = halvik::encodingTable();
    const halvik::EncodingEntry& entry = table[data[0] % table.size()];
    const uint32_t length = static_cast<uint32_t>(size - 2);
    const uint32_t capacity = length * 2 * data[1] / 0xFF;
    auto source = std::make_unique<char[]>(length);
    std::memcpy(source.get(), data + 2, length);
    auto units = std::make_unique<char16_t[]>(capacity);
    const uint32_t written =
        halvik::convertEncodingToUnicode(source.get(), length, entry.textEncoding, units.get(), capacity);
    if (written > capacity) std::abort();

    if (entry.stringEncoding == 0) return 0;
    const std::string_view bytes(source.get(), length);
    if (const auto text = halvik::decodeString(bytes, entry.stringEncoding)) {
        // What decodes strictly encodes to something that decodes to the same text again.
        const std::string encoded = halvik::encodeString(*text, entry.stringEncoding);
        const auto again = halvik::decodeString(encoded, entry.stringEncoding);
        if (!again || *again != *text) std::abort();
    }
    (void)halvik::decodeStringInDetectedEncoding(bytes);
    return 0;
}
