/*
 * Converts between UTF-8 and UTF-16 with ICU and checks UTF-8 for well-formedness. Both
 * conversions allocate for the worst case, convert once and shrink to the length ICU reports.
 */
#include "utf.h"

#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace halvik::script::detail {

std::u16string utf16FromUtf8(std::string_view utf8) {
    std::u16string utf16(utf8.size(), u'\0');  // never more code units than bytes
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(utf16.data(), static_cast<int32_t>(utf16.size()), &length, utf8.data(),
                         static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
    // An exact fit, as with pure ASCII, raises ICU's not-terminated warning, which U_SUCCESS
    // accepts. A real failure gives an empty string.
    utf16.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
    return utf16;
}

std::string utf8FromUtf16(std::u16string_view utf16) {
    // A surrogate pair takes 4 bytes for its 2 units, within the 6 reserved.
    std::string utf8(utf16.size() * 3, '\0');  // at most 3 bytes per code unit
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(utf8.data(), static_cast<int32_t>(utf8.size()), &length, utf16.data(),
                       static_cast<int32_t>(utf16.size()), 0xFFFD, nullptr, &status);
    utf8.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
    return utf8;
}

bool isValidUtf8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        // Advances i past the sequence and makes c negative when it is ill-formed.
        U8_NEXT(data, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

}  // namespace halvik::script::detail
