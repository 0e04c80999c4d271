// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Texts made from bytes and bytes made from texts in a string encoding picked by the input: one
// of the known numbers, or any 32-bit value. Checks what creation promises for every input: a
// length of 0 gives the empty text and a null pointer nothing; an unknown encoding gives nothing
// and no bytes; UTF-8 decodes exactly the valid bytes and gives them back; ASCII and ISO Latin 1
// write one byte per character, '?' for what they cannot hold; whatever decodes encodes to bytes
// that decode to the same text again, but for the characters the encoder cannot hold (a
// converter may read more than it writes: ISO-2022-JP reads vendor rows of JIS X 0208), each
// of which comes back as '?'.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "halvik/chars/encodings.h"
#include "halvik/text/string_creation.h"
#include "halvik/unicode/encodings.h"
#include "text_fuzz_input.h"

namespace {

using namespace halvik;

// Every string-encoding number the library names: the rows of the encoding table and the core
// numbers that have no converter here.
std::vector<StringEncoding> knownEncodings() {
    std::vector<StringEncoding> numbers = {NEXTSTEPStringEncoding, SymbolStringEncoding, NonLossyASCIIStringEncoding};
    for (const EncodingEntry& entry : encodingTable()) {
        if (entry.stringEncoding != 0) numbers.push_back(entry.stringEncoding);
    }
    return numbers;
}

// What charactersOf gives for a lone surrogate: no character at all.
constexpr char32_t loneSurrogate = 0x110000;

// The characters of `text` in order, a valid pair as one.
std::vector<char32_t> charactersOf(std::u16string_view text) {
    std::vector<char32_t> characters;
    for (std::size_t k = 0; k < text.size(); ++k) {
        const char16_t unit = text[k];
        const bool lead = unit >= 0xD800 && unit <= 0xDBFF;
        if (lead && k + 1 < text.size() && text[k + 1] >= 0xDC00 && text[k + 1] <= 0xDFFF) {
            characters.push_back(0x10000 + ((unit - 0xD800u) << 10) + (text[k + 1] - 0xDC00u));
            ++k;
        } else {
            characters.push_back(unit >= 0xD800 && unit <= 0xDFFF ? loneSurrogate : unit);
        }
    }
    return characters;
}

// A one-byte encoding's bytes of `text`: one per character, '?' above `highest`.
std::string oneBytePerCharacter(std::u16string_view text, char32_t highest) {
    std::string bytes;
    for (const char32_t c : charactersOf(text)) bytes += c <= highest ? static_cast<char>(c) : '?';
    return bytes;
}

// `text` with every lone surrogate replaced by '?', as the Unicode encodings write it.
std::u16string withLoneSurrogatesAsQuestionMarks(std::u16string_view text) {
    std::u16string result;
    for (const char32_t c : charactersOf(text)) {
        if (c == loneSurrogate) {
            result += u'?';
        } else if (c >= 0x10000) {
            result += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            result += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            result += static_cast<char16_t>(c);
        }
    }
    return result;
}

// Whether `again` is `text` with some characters replaced by '?', one for one.
bool sameButForQuestionMarks(std::u16string_view text, std::u16string_view again) {
    const std::vector<char32_t> original = charactersOf(text), back = charactersOf(again);
    return original.size() == back.size() &&
           std::equal(original.begin(), original.end(), back.begin(),
                      [](char32_t before, char32_t after) { return after == before || after == U'?'; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const std::vector<StringEncoding> known = knownEncodings();
    fuzz::Input input(data, size);
    const uint8_t pick = input.byte();
    const StringEncoding encoding = pick < 0xF0 ? known[pick % known.size()] : input.number();
    const std::string source = input.bytes(size);
    const auto length = static_cast<uint32_t>(source.size());
    // Exact-size copies, so that reading past the length is caught; the second ends in a zero byte.
    const auto bytes = std::make_unique<char[]>(length);
    std::copy(source.begin(), source.end(), bytes.get());
    const auto terminated = std::make_unique<char[]>(length + 1);
    std::copy(source.begin(), source.end(), terminated.get());
    terminated[length] = '\0';

    const std::optional<std::u16string> text = stringWithCString(bytes.get(), length, encoding);
    HALVIK_FUZZ_CHECK(stringWithCString(bytes.get(), 0, encoding) == std::u16string());
    HALVIK_FUZZ_CHECK(stringWithCString(nullptr, 0, encoding) == std::u16string());
    HALVIK_FUZZ_CHECK(length == 0 || !stringWithCString(nullptr, length, encoding));
    HALVIK_FUZZ_CHECK(!stringWithCString(nullptr, encoding));
    // The zero-terminated form decodes the bytes before the first zero. Only the length form
    // promises the empty text for no bytes whatever the encoding.
    const auto untilZero = static_cast<uint32_t>(std::min(source.find('\0'), source.size()));
    if (untilZero > 0 || findStringEncoding(encoding)) {
        HALVIK_FUZZ_CHECK(stringWithCString(terminated.get(), encoding) ==
                          stringWithCString(bytes.get(), untilZero, encoding));
    }

    // A text of any code units, lone surrogates included, to encode.
    fuzz::Input units(data, size);
    const std::u16string anyText = units.rest();

    if (!findStringEncoding(encoding)) {
        HALVIK_FUZZ_CHECK(length == 0 || !text);
        HALVIK_FUZZ_CHECK(cStringUsingEncoding(anyText, encoding).empty());
        return 0;
    }
    if (text) {
        const std::string encoded = cStringUsingEncoding(*text, encoding);
        const std::optional<std::u16string> again =
            stringWithCString(encoded.data(), static_cast<uint32_t>(encoded.size()), encoding);
        HALVIK_FUZZ_CHECK(again && sameButForQuestionMarks(*text, *again));
    }
    switch (encoding) {
        case UTF8StringEncoding:
            HALVIK_FUZZ_CHECK(text.has_value() == isValidUtf8(source));
            HALVIK_FUZZ_CHECK(!text || cStringUsingEncoding(*text, encoding) == source);
            HALVIK_FUZZ_CHECK(isValidUtf8(cStringUsingEncoding(anyText, encoding)));
            HALVIK_FUZZ_CHECK(decodeString(cStringUsingEncoding(anyText, encoding), encoding) ==
                              withLoneSurrogatesAsQuestionMarks(anyText));
            break;
        case ASCIIStringEncoding:
            HALVIK_FUZZ_CHECK(text.has_value() == std::all_of(source.begin(), source.end(), [](char byte) {
                                  return static_cast<unsigned char>(byte) < 0x80;
                              }));
            HALVIK_FUZZ_CHECK(!text || cStringUsingEncoding(*text, encoding) == source);
            HALVIK_FUZZ_CHECK(cStringUsingEncoding(anyText, encoding) == oneBytePerCharacter(anyText, 0x7F));
            break;
        case ISOLatin1StringEncoding:
            HALVIK_FUZZ_CHECK(text && cStringUsingEncoding(*text, encoding) == source);
            HALVIK_FUZZ_CHECK(cStringUsingEncoding(anyText, encoding) == oneBytePerCharacter(anyText, 0xFF));
            break;
        case UnicodeStringEncoding:
        case UTF16BigEndianStringEncoding:
        case UTF16LittleEndianStringEncoding:
        case UTF32StringEncoding:
        case UTF32BigEndianStringEncoding:
        case UTF32LittleEndianStringEncoding:
            HALVIK_FUZZ_CHECK(decodeString(cStringUsingEncoding(anyText, encoding), encoding) ==
                              withLoneSurrogatesAsQuestionMarks(anyText));
            break;
        default: break;
    }
    return 0;
}
