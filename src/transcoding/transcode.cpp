// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// UTF-8 <-> UTF-16 and the single-byte codecs. simdutf validates and converts every run it can
// take whole; the library's own code decides what happens where it stops (an error, or a
// destination without room for the next run) and reads single characters there.
#include "transcoding/transcode.h"

#include <simdutf.h>

#include <array>

#include "base/utf8_sequence.h"
#include "halvik/chars/utf16.h"
#include "halvik/chars/utf8.h"

namespace halvik::detail {
namespace {

// The length of the longest start of bytes[0, length) that is no longer than `limit` and does not
// end inside a well-formed sequence. A sequence is at most four bytes, so at most three
// continuation bytes are stepped back over; where four follow each other, none of them belongs to
// a well-formed sequence that crosses `limit`.
std::size_t utf8RunWithin(const unsigned char* bytes, std::size_t length, std::size_t limit) {
    if (limit >= length) return length;
    std::size_t end = limit;
    while (end > 0 && limit - end < 3 && utf8::isContinuation(bytes[end])) --end;
    return utf8::isContinuation(bytes[end]) ? limit : end;
}

}  // namespace

Transcoded utf8ToUtf16(const char* source, std::size_t length, char16_t* destination, std::size_t capacity) {
    const auto* const bytes = reinterpret_cast<const unsigned char*>(source);
    Transcoded done;
    while (done.read < length) {
        const std::size_t room = capacity - done.written;
        // No byte gives more than one unit, so a run of `room` bytes always fits.
        const std::size_t run = utf8RunWithin(bytes + done.read, length - done.read, room);
        if (run > 0) {
            const simdutf::result result =
                simdutf::convert_utf8_to_utf16_with_errors(source + done.read, run, destination + done.written);
            if (result.error != simdutf::error_code::SUCCESS) {
                // Stopped before an ill-formed sequence, having written the well-formed ones before it.
                done.written += simdutf::utf16_length_from_utf8(source + done.read, result.count);
                done.read += result.count;
                return done;
            }
            done.read += run;
            done.written += result.count;
            continue;
        }
        // Less room than the next character has bytes: it may still fit in units.
        const utf8::Sequence next = utf8::readSequence(std::string_view(source, length), done.read);
        const std::size_t units = next.point > 0xFFFF ? 2 : 1;
        if (!next.wellFormed || units > room) break;
        if (units == 2) {
            destination[done.written] = static_cast<char16_t>(0xD7C0u + (next.point >> 10));  // 0xD800 + high bits
            destination[done.written + 1] = static_cast<char16_t>(0xDC00u + (next.point & 0x3FFu));
        } else {
            destination[done.written] = static_cast<char16_t>(next.point);
        }
        done.read += next.length;
        done.written += units;
    }
    return done;
}

Transcoded utf16ToUtf8(const char16_t* source, std::size_t length, char* destination, std::size_t capacity) {
    Transcoded done;
    while (done.read < length) {
        const std::size_t room = capacity - done.written;
        // No unit gives more than three bytes; a pair is never cut.
        std::size_t run = std::min(length - done.read, room / 3);
        if (run < length - done.read && run > 0 && isLeadSurrogate(source[done.read + run - 1])) --run;
        if (run > 0) {
            const simdutf::result result =
                simdutf::convert_utf16_to_utf8_with_errors(source + done.read, run, destination + done.written);
            if (result.error != simdutf::error_code::SUCCESS) {
                // Stopped before a lone surrogate, having written the characters before it.
                done.written += simdutf::utf8_length_from_utf16(source + done.read, result.count);
                done.read += result.count;
                return done;
            }
            done.read += run;
            done.written += result.count;
            continue;
        }
        // Less room than three bytes: the next character may still fit.
        std::size_t next = done.read;
        const char32_t point = nextCodePoint(std::u16string_view(source, length), next);
        if ((point >= 0xD800 && point <= 0xDFFF) || utf8Length(point) > room) break;
        done.written += writeUtf8(point, destination + done.written);
        done.read = next;
    }
    return done;
}

bool isWellFormedUtf8(const char* bytes, std::size_t length) { return simdutf::validate_utf8(bytes, length); }

std::size_t utf16ToUtf8Replacing(const char16_t* source, std::size_t length, char* destination) {
    return simdutf::convert_utf16_to_utf8_with_replacement(source, length, destination);
}

std::size_t latin1ToUtf16(const char* source, std::size_t length, char16_t* destination) {
    return simdutf::convert_latin1_to_utf16(source, length, destination);
}

std::size_t utf16ToLatin1(const char16_t* source, std::size_t length, char* destination, char substitute,
                          Substitution substitution) {
    std::size_t read = 0;
    std::size_t written = 0;
    while (read < length) {
        const simdutf::result result =
            simdutf::convert_utf16_to_latin1_with_errors(source + read, length - read, destination + written);
        if (result.error == simdutf::error_code::SUCCESS) return written + result.count;
        // Everything before the unit above U+00FF was narrowed, one byte each.
        read += result.count;
        written += result.count;
        destination[written++] = substitute;
        const bool pair = substitution == Substitution::perCharacter && isLeadSurrogate(source[read]) &&
                          read + 1 < length && isTrailSurrogate(source[read + 1]);
        read += pair ? 2 : 1;
    }
    return written;
}

namespace {

// ISO 8859-16 (Latin 10): bytes below 0xA0 are the code units of the same value.
constexpr std::array<char16_t, 96> latin10FromA0{
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB, 0x0179, 0x00AD,
    0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7, 0x017E, 0x010D, 0x0219, 0x00BB,
    0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9,
    0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A,
    0x0170, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107,
    0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
};

// The byte of every code unit that ISO 8859-16 holds at 0xA0 or above, 0 for the others.
constexpr auto latin10ByUnit = [] {
    std::array<uint8_t, 0x20AD> bytes{};
    for (std::size_t i = 0; i < latin10FromA0.size(); ++i) bytes[latin10FromA0[i]] = static_cast<uint8_t>(0xA0 + i);
    return bytes;
}();

// The Latin 10 byte of a code unit, or -1.
inline int latin10ByteOf(char16_t c) {
    if (c < 0xA0) return c;
    return c < latin10ByUnit.size() && latin10ByUnit[c] != 0 ? latin10ByUnit[c] : -1;
}

}  // namespace

Transcoded singleByteToUtf16(SingleByte encoding, const char* source, std::size_t length, char16_t* destination,
                             std::size_t capacity) {
    std::size_t count = length < capacity ? length : capacity;
    const auto* s = reinterpret_cast<const uint8_t*>(source);
    switch (encoding) {
        case SingleByte::ASCII: {
            const simdutf::result ascii = simdutf::validate_ascii_with_errors(source, count);
            if (ascii.error != simdutf::error_code::SUCCESS) count = ascii.count;
            latin1ToUtf16(source, count, destination);
            break;
        }
        case SingleByte::ISOLatin1: latin1ToUtf16(source, count, destination); break;
        case SingleByte::ISOLatin10:
            for (std::size_t i = 0; i < count; ++i) destination[i] = s[i] < 0xA0 ? s[i] : latin10FromA0[s[i] - 0xA0u];
            break;
    }
    return {count, count};
}

std::size_t utf16ToSingleByte(SingleByte encoding, const char16_t* source, std::size_t length, char* destination,
                              char substitute) {
    switch (encoding) {
        case SingleByte::ISOLatin1:
            return utf16ToLatin1(source, length, destination, substitute, Substitution::perCharacter);
        case SingleByte::ASCII: {
            // The Latin 1 bytes, then those beyond ASCII substituted: each came from one unit.
            const std::size_t written =
                utf16ToLatin1(source, length, destination, substitute, Substitution::perCharacter);
            for (std::size_t i = 0; i < written; ++i) {
                if (static_cast<unsigned char>(destination[i]) >= 0x80) destination[i] = substitute;
            }
            return written;
        }
        case SingleByte::ISOLatin10: break;
    }
    std::size_t written = 0;
    for (std::size_t i = 0; i < length;) {
        const int byte = latin10ByteOf(source[i]);
        if (byte >= 0) {
            destination[written++] = static_cast<char>(byte);
            i += 1;
        } else {
            destination[written++] = substitute;
            const bool pair = isLeadSurrogate(source[i]) && i + 1 < length && isTrailSurrogate(source[i + 1]);
            i += pair ? 2 : 1;
        }
    }
    return written;
}

std::vector<std::string> runnableTranscoderKernels() {
    std::vector<std::string> names;
    for (const simdutf::implementation* kernel : simdutf::get_available_implementations()) {
        if (kernel->supported_by_runtime_system()) names.emplace_back(kernel->name());
    }
    return names;
}

bool useTranscoderKernel(std::string_view name) {
    const simdutf::implementation* kernel = simdutf::get_available_implementations()[name];
    if (kernel == nullptr || !kernel->supported_by_runtime_system()) return false;
    simdutf::get_active_implementation() = kernel;
    return true;
}

}  // namespace halvik::detail
