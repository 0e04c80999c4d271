// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Whole-text case mapping through ICU's root locale, with lower-casing done here one code unit
// at a time where that gives ICU's result.
#include "halvik/unicode/case_mapping.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "base/simd.h"

#include "common/unfilled_string.h"
#include "icu_buffer.h"

namespace halvik {
namespace {

// ICU's string case functions with the break iterator argument of title casing bound to null.
int32_t titleCase(UChar* dest, int32_t capacity, const UChar* src, int32_t length, const char* locale,
                  UErrorCode* status) {
    return u_strToTitle(dest, capacity, src, length, nullptr, locale, status);
}

template <typename CaseFunction>
std::u16string mapped(std::u16string_view text, CaseFunction convert) {
    return detail::fillFromIcu(text.size(), [&](UChar* dest, int32_t capacity, UErrorCode* status) {
        return convert(dest, capacity, text.data(), static_cast<int32_t>(text.size()), "", status);
    });
}

// Up to U+00FF only 'A'..'Z' and U+00C0..U+00DE but U+00D7 have a lower case, 0x20 above.
constexpr char16_t latin1Lowercased(char16_t c) {
    const bool capital =
        static_cast<char16_t>(c - u'A') <= 25 || (static_cast<char16_t>(c - 0xC0) <= 0x1E && c != 0xD7);
    return static_cast<char16_t>(capital ? c + 0x20 : c);
}

#if HALVIK_SIMD
inline simd::Block latin1Lowercased(simd::Block block) {
    const simd::Block times = simd::equal(block, simd::broadcast(0xD7));
    const simd::Block capitals =
        simd::either(simd::inRange(block, u'A', 25), simd::bothUnless(simd::inRange(block, 0xC0, 0x1E), times));
    return simd::add(block, simd::both(capitals, simd::broadcast(0x20)));
}
#endif

// Writes the lower case of `text` to `out` (room for text.size() units) one code point at a time:
// ICU's full root mapping of each is its simple mapping, of the same length, but for two that
// ICU maps itself: U+0130, which lower-cases to two code units, and U+03A3, whose lower case
// depends on the letters around it. Returns false, `out` half written, when the text holds one.
bool lowercasedByCodePoint(std::u16string_view text, char16_t* out) {
    const char16_t* const in = text.data();
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
#if HALVIK_SIMD
        // Eight code units at once while they are up to U+00FF.
        if (i + simd::blockUnits <= n) {
            const simd::Block block = simd::load(in + i);
            if (simd::laneMask(simd::lacking(block, 0xFF00)) == simd::allLanes) {
                simd::store(out + i, latin1Lowercased(block));
                i += simd::blockUnits;
                continue;
            }
        }
#endif
        const char16_t c = in[i];
        if (c <= 0xFF) {
            out[i++] = latin1Lowercased(c);
        } else if (c == 0x0130 || c == 0x03A3) {
            return false;
        } else if (U16_IS_LEAD(c) && i + 1 < n && U16_IS_TRAIL(in[i + 1])) {
            const UChar32 lower = u_tolower(U16_GET_SUPPLEMENTARY(c, in[i + 1]));
            if (!U_IS_SUPPLEMENTARY(lower)) return false;
            out[i] = U16_LEAD(lower);
            out[i + 1] = U16_TRAIL(lower);
            i += 2;
        } else {
            // A lone surrogate maps to itself.
            const UChar32 lower = u_tolower(c);
            if (U_IS_SUPPLEMENTARY(lower)) return false;
            out[i++] = static_cast<char16_t>(lower);
        }
    }
    return true;
}

}  // namespace

std::u16string lowercaseString(std::u16string_view text) {
    bool done = false;
    std::u16string lower = detail::writtenString<std::u16string>(text.size(), [&](char16_t* out, std::size_t room) {
        done = lowercasedByCodePoint(text, out);
        return done ? room : 0;
    });
    if (done) return lower;
    return mapped(text, u_strToLower);
}

std::u16string uppercaseString(std::u16string_view text) { return mapped(text, u_strToUpper); }
std::u16string capitalizedString(std::u16string_view text) { return mapped(text, titleCase); }

}  // namespace halvik
