/*
 * Converts between UTF-8 and UTF-16 with ICU: each direction allocates for the worst case,
 * converts in place, then cuts the result to the length ICU reports, or to nothing if ICU fails.
 */
#include "utf.h"

#include <unicode/ustring.h>

#include <climits>
#include <stdexcept>

namespace halvik::server {
namespace {

// ICU takes 32-bit lengths. The enlarged output buffer is checked too, so toUtf8 already throws
// above 715,827,882 code units, a third of INT32_MAX.
int32_t checkedLength(size_t size) {
    if (size > INT32_MAX) throw std::length_error("text longer than 2 GiB");
    return static_cast<int32_t>(size);
}

}  // namespace

std::u16string toUtf16(std::string_view utf8) {
    std::u16string result(utf8.size(), u'\0');  // never more code units than bytes
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(result.data(), checkedLength(result.size()), &length, utf8.data(),
                         checkedLength(utf8.size()), 0xFFFD, nullptr, &status);
    result.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
    return result;
}

std::string toUtf8(std::u16string_view utf16) {
    std::string result(utf16.size() * 3, '\0');  // at most three bytes per code unit
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(result.data(), checkedLength(result.size()), &length, utf16.data(),
                       checkedLength(utf16.size()), 0xFFFD, nullptr, &status);
    result.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
    return result;
}

}  // namespace halvik::server
