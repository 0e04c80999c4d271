// String encodings: the library's own codecs for UTF-8 and the single-byte encodings, ICU's
// converters for the rest.
#include "halvik/unicode/encodings.h"

#include <array>

#include "chars/icu_converter.h"
#include "chars/transcode.h"

namespace halvik {
namespace {

std::optional<std::u16string> decodeUtf8(std::string_view bytes) {
    std::u16string text(bytes.size(), u'\0');
    const detail::Transcoded done = detail::utf8ToUtf16(bytes.data(), bytes.size(), text.data(), text.size());
    if (done.read != bytes.size()) return std::nullopt;
    text.resize(done.written);
    return text;
}

std::optional<std::u16string> decodeSingleByte(detail::SingleByte encoding, std::string_view bytes) {
    std::u16string text(bytes.size(), u'\0');
    const detail::Transcoded done =
        detail::singleByteToUtf16(encoding, bytes.data(), bytes.size(), text.data(), text.size());
    if (done.read != bytes.size()) return std::nullopt;
    return text;
}

std::optional<std::u16string> decodeWithIcu(const EncodingEntry& entry, std::string_view bytes) {
    const detail::ConverterPointer converter = detail::openConverter(entry);
    if (!converter) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    // Most encodings need at most one code unit per byte; the buffer grows for the others.
    std::u16string text(bytes.size() + 2, u'\0');
    const char* source = bytes.data();
    std::size_t written = 0;
    do {
        status = U_ZERO_ERROR;
        UChar* target = text.data() + written;
        ucnv_toUnicode(converter.get(), &target, text.data() + text.size(), &source, bytes.data() + bytes.size(),
                       nullptr, true, &status);
        written = static_cast<std::size_t>(target - text.data());
        if (status == U_BUFFER_OVERFLOW_ERROR) text.resize(text.size() * 2);
    } while (status == U_BUFFER_OVERFLOW_ERROR);
    if (U_FAILURE(status)) return std::nullopt;
    text.resize(written);
    return text;
}

std::string encodeUtf8(std::u16string_view text) {
    std::string bytes(text.size() * 3, '\0');  // no code unit takes more than 3 bytes
    std::size_t read = 0;
    std::size_t written = 0;
    for (;;) {
        const detail::Transcoded done =
            detail::utf16ToUtf8(text.data() + read, text.size() - read, bytes.data() + written, bytes.size() - written);
        read += done.read;
        written += done.written;
        if (read == text.size()) break;
        // With room for 3 bytes per unit, only a lone surrogate stops the transcoder.
        bytes[written++] = '?';
        read += 1;
    }
    bytes.resize(written);
    return bytes;
}

std::string encodeSingleByte(detail::SingleByte encoding, std::u16string_view text) {
    std::string bytes(text.size(), '\0');
    bytes.resize(detail::utf16ToSingleByte(encoding, text.data(), text.size(), bytes.data(), '?'));
    return bytes;
}

std::string encodeWithIcu(const EncodingEntry& entry, std::u16string_view text) {
    const detail::ConverterPointer converter = detail::openConverter(entry);
    if (!converter) return {};
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setSubstString(converter.get(), u"?", 1, &status);  // the default callback substitutes
    if (U_FAILURE(status)) return {};
    std::string bytes(text.size() * static_cast<std::size_t>(ucnv_getMaxCharSize(converter.get())) + 8, '\0');
    const UChar* source = text.data();
    std::size_t written = 0;
    do {
        status = U_ZERO_ERROR;
        char* target = bytes.data() + written;
        ucnv_fromUnicode(converter.get(), &target, bytes.data() + bytes.size(), &source, text.data() + text.size(),
                         nullptr, true, &status);
        written = static_cast<std::size_t>(target - bytes.data());
        if (status == U_BUFFER_OVERFLOW_ERROR) bytes.resize(bytes.size() * 2);
    } while (status == U_BUFFER_OVERFLOW_ERROR);
    if (U_FAILURE(status)) return {};
    bytes.resize(written);
    return bytes;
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
