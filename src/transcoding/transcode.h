// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The library's own UTF-8 <-> UTF-16 transcoder and single-byte codecs, shared by the raw-buffer
// converters and the text-string encoding services.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "halvik/chars/encodings.h"

namespace halvik::detail {

// How far a conversion got: source units consumed and destination units produced. It ends at
// the end of the source, before a sequence that is invalid or cut off by the end of the source,
// or before a character that does not fit whole into the destination; `read` below the source
// length tells the caller that it stopped early.
struct Transcoded {
    std::size_t read = 0;
    std::size_t written = 0;
};

// Strict UTF-8 (no overlong forms, surrogates or values above U+10FFFF) to UTF-16.
// Destination units past `written` may have been overwritten.
Transcoded utf8ToUtf16(const char* source, std::size_t length, char16_t* destination, std::size_t capacity);

// UTF-16 to UTF-8; a lone surrogate stops it. Destination bytes past `written` may have been
// overwritten. Uses the best encoder the processor runs (see Utf8Encoder).
Transcoded utf16ToUtf8(const char16_t* source, std::size_t length, char* destination, std::size_t capacity);

// The UTF-16 to UTF-8 encoders, which give the same bytes: `baseline` needs nothing beyond
// SSE2 (or no vector unit at all); `shuffles` packs the bytes of units beyond ASCII with SSSE3.
enum class Utf8Encoder : uint8_t { baseline, shuffles };

// The best encoder this processor runs, chosen once.
Utf8Encoder bestUtf8Encoder() noexcept;

// utf16ToUtf8 with the given encoder, which must run on this processor.
Transcoded utf16ToUtf8With(Utf8Encoder encoder, const char16_t* source, std::size_t length, char* destination,
                           std::size_t capacity);

#if defined(__x86_64__)
// The `shuffles` encoder, in a source of its own built with SSSE3.
Transcoded utf16ToUtf8WithShuffles(const char16_t* source, std::size_t length, char* destination, std::size_t capacity);
#endif

// Each byte to the code unit of the same value; converts min(length, capacity) units.
void latin1ToUtf16(const char* source, std::size_t length, char16_t* destination);

// The single-byte encodings the library converts itself.
enum class SingleByte : uint8_t { ASCII, ISOLatin1, ISOLatin10 };

// The single-byte codec of a table row, or nullopt for UTF-8 and the rows ICU converts.
constexpr std::optional<SingleByte> singleByteCodec(EncodingCodec codec) {
    switch (codec) {
        case EncodingCodec::ASCII: return SingleByte::ASCII;
        case EncodingCodec::ISOLatin1: return SingleByte::ISOLatin1;
        case EncodingCodec::ISOLatin10: return SingleByte::ISOLatin10;
        case EncodingCodec::UTF8:
        case EncodingCodec::Converter: break;
    }
    return std::nullopt;
}

// Decodes min(length, capacity) bytes; stops before the first byte the encoding leaves
// undefined (only ASCII has such bytes).
Transcoded singleByteToUtf16(SingleByte encoding, const char* source, std::size_t length, char16_t* destination,
                             std::size_t capacity);

// Encodes every character, one byte each; a character the encoding cannot hold (a surrogate
// pair counts as one character, a lone surrogate as one) becomes `substitute`. The destination
// must hold `length` bytes. Returns the number of bytes written.
std::size_t utf16ToSingleByte(SingleByte encoding, const char16_t* source, std::size_t length, char* destination,
                              char substitute);

}  // namespace halvik::detail
