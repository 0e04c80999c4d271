// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The library's UTF-8 <-> UTF-16 transcoder and single-byte codecs, shared by the raw-buffer
// converters and the text-string encoding services. Well-formed runs go through simdutf (its
// best kernel for the processor); the library's own code takes over only where simdutf stops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// overwritten.
Transcoded utf16ToUtf8(const char16_t* source, std::size_t length, char* destination, std::size_t capacity);

// Whether bytes[0, length) are well-formed UTF-8 (nothing cut off at the end).
bool isWellFormedUtf8(const char* bytes, std::size_t length);

// UTF-16 to UTF-8 with each lone surrogate written as U+FFFD, into room for 3 bytes per unit.
// Returns the number of bytes written.
std::size_t utf16ToUtf8Replacing(const char16_t* source, std::size_t length, char* destination);

// Each byte to the code unit of the same value; the destination holds `length` units. Returns
// `length`.
std::size_t latin1ToUtf16(const char* source, std::size_t length, char16_t* destination);

// What a narrowing writes for what the narrower encoding cannot hold: one substitute per
// character (a surrogate pair counts as one, a lone surrogate as one) or one per code unit.
enum class Substitution : uint8_t { perCharacter, perCodeUnit };

// Each code unit up to U+00FF to the byte of the same value, the others to `substitute` as
// `substitution` says. The destination holds `length` bytes. Returns the number of bytes written.
std::size_t utf16ToLatin1(const char16_t* source, std::size_t length, char* destination, char substitute,
                          Substitution substitution);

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

// For tests, which run the converters on every kernel: the names of simdutf's kernels that this
// processor runs, best first ("icelake", "haswell", "westmere", "fallback" on x86-64; only the
// portable "fallback" in the build without vectors), and a switch to one of them, false for a
// name not in that list. The best is in use until a switch; switch only while no conversion runs.
std::vector<std::string> runnableTranscoderKernels();
bool useTranscoderKernel(std::string_view name);

}  // namespace halvik::detail
