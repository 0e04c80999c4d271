// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Copies the Basic Multilingual Plane part of an ICU set into a bitmap, range by range.
#include "halvik/chars/unicode_set_bitmap.h"

#include <algorithm>

namespace halvik {

CharacterBitmap bitmap(const icu::UnicodeSet& set) {
    CharacterBitmap result;
    for (int32_t i = 0, count = set.getRangeCount(); i < count; ++i) {
        const UChar32 start = set.getRangeStart(i);
        if (start > 0xFFFF) break;
        const UChar32 end = std::min<UChar32>(set.getRangeEnd(i), 0xFFFF);
        for (UChar32 c = start; c <= end; ++c) result.add(static_cast<unichar>(c));
    }
    return result;
}

}  // namespace halvik
