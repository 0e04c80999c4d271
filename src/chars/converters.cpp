// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Raw-buffer conversions: the library's transcoder (src/transcoding) for UTF-8 and the
// single-byte encodings, a fresh ICU converter per call for the others.
#include "halvik/chars/converters.h"

#include <unicode/utf16.h>

#include <mutex>

#include "transcoding/icu_converter.h"
#include "transcoding/transcode.h"

namespace halvik {
namespace {

uint32_t convertWithIcu(const EncodingEntry& entry, const char* source, uint32_t sourceLength, unichar* destination,
                        uint32_t capacity) {
    initUnicodeConverters();
    const detail::ConverterPointer converter = detail::openConverter(entry);
    if (!converter) return 0;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    UChar* target = destination;
    const char* read = source;
    // Not flushed: an incomplete sequence at the end stays in the converter, which is dropped.
    ucnv_toUnicode(converter.get(), &target, destination + capacity, &read, source + sourceLength, nullptr, false,
                   &status);
    auto written = static_cast<uint32_t>(target - destination);
    // ICU fills a full destination with the lead surrogate of a pair and keeps the trail.
    if (status == U_BUFFER_OVERFLOW_ERROR && written > 0 && U16_IS_LEAD(destination[written - 1])) --written;
    return written;
}

}  // namespace

void initUnicodeConverters() {
    static std::once_flag loaded;
    std::call_once(loaded, [] {
        // ICU keeps the data of a converter it has opened once in its cache until the process ends.
        for (const EncodingEntry& entry : encodingTable())
            if (entry.codec == EncodingCodec::Converter) detail::openConverter(entry);
    });
}

uint32_t convertUTF8ToUnicode(const char* source, uint32_t sourceLength, unichar* destination,
                              uint32_t capacity) noexcept {
    if (source == nullptr || destination == nullptr) return 0;
    return static_cast<uint32_t>(detail::utf8ToUtf16(source, sourceLength, destination, capacity).written);
}

uint32_t convertUnicodeToUTF8(const unichar* source, uint32_t sourceLength, char* destination,
                              uint32_t capacity) noexcept {
    if (source == nullptr || destination == nullptr) return 0;
    return static_cast<uint32_t>(detail::utf16ToUtf8(source, sourceLength, destination, capacity).written);
}

uint32_t convertEncodingToUnicode(const char* source, uint32_t sourceLength, TextEncoding encoding,
                                  unichar* destination, uint32_t capacity) noexcept {
    const std::optional<EncodingEntry> entry = findTextEncoding(encoding);
    if (!entry || source == nullptr || destination == nullptr) return 0;
    if (entry->codec == EncodingCodec::UTF8) return convertUTF8ToUnicode(source, sourceLength, destination, capacity);
    if (const auto singleByte = detail::singleByteCodec(entry->codec))
        return static_cast<uint32_t>(
            detail::singleByteToUtf16(*singleByte, source, sourceLength, destination, capacity).written);
    return convertWithIcu(*entry, source, sourceLength, destination, capacity);
}

}  // namespace halvik
