// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Runs an ICU function that writes UTF-16 into a caller's buffer, growing the result once when
// the first guess of its length was too small.
#pragma once

#include <unicode/utypes.h>

#include <string>

#include "common/unfilled_string.h"

namespace halvik::detail {

// `write(dest, capacity, &status)` returns the length it needs; a result of that length is made.
// The result is not filled before ICU writes it. A text ICU refuses (which these callers never
// pass) gives an empty result.
template <typename Write>
std::u16string fillFromIcu(size_t expectedLength, Write write) {
    std::u16string result;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    const auto attempt = [&](size_t capacity) {
        status = U_ZERO_ERROR;
        overwrite(result, capacity, [&](UChar* dest, size_t room) -> size_t {
            length = write(dest, static_cast<int32_t>(room), &status);
            return U_SUCCESS(status) ? static_cast<size_t>(length) : 0;
        });
    };
    attempt(expectedLength);
    if (status == U_BUFFER_OVERFLOW_ERROR) attempt(static_cast<size_t>(length));
    if (U_FAILURE(status)) return {};
    return result;
}

}  // namespace halvik::detail
