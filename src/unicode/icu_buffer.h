// Runs an ICU function that writes UTF-16 into a caller's buffer, growing the result once when
// the first guess of its length was too small.
#pragma once

#include <unicode/utypes.h>

#include <string>

namespace halvik::detail {

// `write(dest, capacity, &status)` returns the length it needs; a result of that length is made.
// A text ICU refuses (which these callers never pass) gives an empty result.
template <typename Write>
std::u16string fillFromIcu(size_t expectedLength, Write write) {
    std::u16string result(expectedLength, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = write(result.data(), static_cast<int32_t>(result.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        result.assign(static_cast<size_t>(length), u'\0');
        status = U_ZERO_ERROR;
        length = write(result.data(), static_cast<int32_t>(result.size()), &status);
    }
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return {};
    result.resize(static_cast<size_t>(length));
    return result;
}

}  // namespace halvik::detail
