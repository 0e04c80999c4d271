// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// String encodings: the library's transcoder (src/transcoding) for UTF-8 and the single-byte
// encodings, ICU's converters for the rest.
#include "halvik/unicode/encodings.h"

#include <array>

#include "base/utf8_sequence.h"
#include "common/unfilled_string.h"
#include "halvik/chars/utf16.h"
#include "transcoding/icu_converter.h"
#include "transcoding/transcode.h"

namespace halvik {
namespace {

// Converts all of `source` into `out` (room for every unit it can give) with `transcode`. Where
// that stops early, `repair(read, written)` deals with what stopped it: it moves both past it and
// returns true, or returns false and the result ends there. Returns the number of units written.
template <class Source, class Unit, class Transcode, class Repair>
std::size_t transcodeAll(Source source, Unit* out, std::size_t room, Transcode transcode, Repair repair) {
    std::size_t read = 0;
    std::size_t written = 0;
    for (;;) {
        const detail::Transcoded done =
            transcode(source.data() + read, source.size() - read, out + written, room - written);
        read += done.read;
        written += done.written;
        if (read == source.size() || !repair(read, written)) return written;
    }
}

// Strict UTF-8 to text; with `replacing`, each ill-formed sequence becomes U+FFFD instead of failing.
std::optional<std::u16string> decodeUtf8(std::string_view bytes, bool replacing = false) {
    bool wellFormed = true;
    // Never more code units than bytes.
    std::u16string text = detail::writtenString<std::u16string>(bytes.size(), [&](char16_t* units, std::size_t room) {
        return transcodeAll(bytes, units, room, detail::utf8ToUtf16, [&](std::size_t& read, std::size_t& written) {
            wellFormed = replacing;
            if (!replacing) return false;
            units[written++] = u'\xFFFD';
            read += utf8::readSequence(bytes, read).length;
            return true;
        });
    });
    if (!wellFormed) return std::nullopt;
    return text;
}

std::optional<std::u16string> decodeSingleByte(detail::SingleByte encoding, std::string_view bytes) {
    std::size_t read = 0;
    std::u16string text = detail::writtenString<std::u16string>(bytes.size(), [&](char16_t* units, std::size_t room) {
        const detail::Transcoded done = detail::singleByteToUtf16(encoding, bytes.data(), bytes.size(), units, room);
        read = done.read;
        return done.written;
    });
    if (read != bytes.size()) return std::nullopt;
    return text;
}

// True when every surrogate of `text` is half of a pair.
bool surrogatesPaired(std::u16string_view text) {
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (isLeadSurrogate(text[k]) && k + 1 < text.size() && isTrailSurrogate(text[k + 1])) {
            ++k;
        } else if (isLeadSurrogate(text[k]) || isTrailSurrogate(text[k])) {
            return false;
        }
    }
    return true;
}

// Runs one of ICU's streaming conversions (`convert(target, targetEnd, status)`, which advances
// `target` and its own source) into `out`, whose size is the first guess of the room needed: the
// room doubles while ICU reports it full. `out` ends behind the last code unit written. False
// when ICU fails otherwise.
template <class String, class Convert>
bool convertGrowing(String& out, Convert convert) {
    UErrorCode status = U_ZERO_ERROR;
    std::size_t written = 0;
    do {
        status = U_ZERO_ERROR;
        auto* target = out.data() + written;
        convert(target, out.data() + out.size(), status);
        written = static_cast<std::size_t>(target - out.data());
        if (status == U_BUFFER_OVERFLOW_ERROR) out.resize(out.size() * 2);
    } while (status == U_BUFFER_OVERFLOW_ERROR);
    if (U_FAILURE(status)) return false;
    out.resize(written);
    return true;
}

std::optional<std::u16string> decodeWithIcu(const EncodingEntry& entry, std::string_view bytes) {
    const detail::ConverterPointer converter = detail::openConverter(entry);
    if (!converter) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    // Most encodings need at most one code unit per byte; the buffer grows for the others.
    std::u16string text(bytes.size() + 2, u'\0');
    const char* source = bytes.data();
    const bool converted = convertGrowing(text, [&](UChar*& target, const UChar* targetEnd, UErrorCode& error) {
        ucnv_toUnicode(converter.get(), &target, targetEnd, &source, bytes.data() + bytes.size(), nullptr, true,
                       &error);
    });
    if (!converted) return std::nullopt;
    // The converters of the formats that carry UTF-16 code units (SCSU, UTF-7) hand an unpaired
    // surrogate through; bytes that stand for one are no valid text.
    if (!surrogatesPaired(text)) return std::nullopt;
    return text;
}

// Text to UTF-8, each lone surrogate written as '?'.
std::string encodeUtf8(std::u16string_view text) {
    // No code unit takes more than 3 bytes.
    return detail::writtenString<std::string>(text.size() * 3, [&](char* out, std::size_t room) {
        // With room for 3 bytes per unit, only a lone surrogate stops the transcoder.
        return transcodeAll(text, out, room, detail::utf16ToUtf8, [&](std::size_t& read, std::size_t& written) {
            out[written++] = '?';
            read += 1;
            return true;
        });
    });
}

std::string encodeSingleByte(detail::SingleByte encoding, std::u16string_view text) {
    return detail::writtenString<std::string>(text.size(), [&](char* out, std::size_t) {
        return detail::utf16ToSingleByte(encoding, text.data(), text.size(), out, '?');
    });
}

std::string encodeWithIcu(const EncodingEntry& entry, std::u16string_view text) {
    const detail::ConverterPointer converter = detail::openConverter(entry);
    if (!converter) return {};
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setSubstString(converter.get(), u"?", 1, &status);  // the default callback substitutes
    if (U_FAILURE(status)) return {};
    std::string bytes(text.size() * static_cast<std::size_t>(ucnv_getMaxCharSize(converter.get())) + 8, '\0');
    const UChar* source = text.data();
    const bool converted = convertGrowing(bytes, [&](char*& target, const char* targetEnd, UErrorCode& error) {
        ucnv_fromUnicode(converter.get(), &target, targetEnd, &source, text.data() + text.size(), nullptr, true,
                         &error);
    });
    return converted ? bytes : std::string();
}

}  // namespace

std::optional<std::u16string> decodeString(std::string_view bytes, StringEncoding encoding) {
    const std::optional<EncodingEntry> entry = findStringEncoding(encoding);
    if (!entry) return std::nullopt;
    if (bytes.empty()) return std::u16string();
    if (entry->codec == EncodingCodec::UTF8) return decodeUtf8(bytes);
    if (const auto singleByte = detail::singleByteCodec(entry->codec)) return decodeSingleByte(*singleByte, bytes);
    return decodeWithIcu(*entry, bytes);
}

std::string encodeString(std::u16string_view text, StringEncoding encoding) {
    const std::optional<EncodingEntry> entry = findStringEncoding(encoding);
    if (!entry || text.empty()) return {};
    // ICU's converters for these two would write the machine's byte order after the mark.
    if (encoding == UnicodeStringEncoding)
        return std::string("\xFE\xFF", 2) + encodeString(text, UTF16BigEndianStringEncoding);
    if (encoding == UTF32StringEncoding)
        return std::string("\0\0\xFE\xFF", 4) + encodeString(text, UTF32BigEndianStringEncoding);
    if (entry->codec == EncodingCodec::UTF8) return encodeUtf8(text);
    if (const auto singleByte = detail::singleByteCodec(entry->codec)) return encodeSingleByte(*singleByte, text);
    return encodeWithIcu(*entry, text);
}

std::u16string decodeUtf8Replacing(std::string_view bytes) { return *decodeUtf8(bytes, true); }

std::string encodeUtf8Replacing(std::u16string_view text) {
    std::string bytes;
    encodeUtf8Replacing(text, bytes);
    return bytes;
}

void encodeUtf8Replacing(std::u16string_view text, std::string& bytes) {
    // No code unit, and no U+FFFD for one, takes more than 3 bytes.
    detail::overwrite(bytes, text.size() * 3, [&](char* out, std::size_t) {
        return detail::utf16ToUtf8Replacing(text.data(), text.size(), out);
    });
}

bool isValidUtf8(std::string_view bytes) { return detail::isWellFormedUtf8(bytes.data(), bytes.size()); }

std::optional<std::u16string> decodeStringInDetectedEncoding(std::string_view bytes) {
    struct ByteOrderMark {
        std::string_view bytes;
        StringEncoding encoding;
    };
    static constexpr std::array marks{
        ByteOrderMark{std::string_view("\xEF\xBB\xBF", 3), UTF8StringEncoding},
        ByteOrderMark{std::string_view("\xFF\xFE\0\0", 4), UTF32LittleEndianStringEncoding},
        ByteOrderMark{std::string_view("\0\0\xFE\xFF", 4), UTF32BigEndianStringEncoding},
        ByteOrderMark{std::string_view("\xFE\xFF", 2), UTF16BigEndianStringEncoding},
        ByteOrderMark{std::string_view("\xFF\xFE", 2), UTF16LittleEndianStringEncoding},
    };
    for (const ByteOrderMark& mark : marks)
        if (bytes.starts_with(mark.bytes)) return decodeString(bytes.substr(mark.bytes.size()), mark.encoding);
    if (std::optional<std::u16string> text = decodeUtf8(bytes)) return text;
    return decodeSingleByte(detail::SingleByte::ISOLatin1, bytes);
}

}  // namespace halvik
