// Whole-text case mapping through ICU's root locale.
#include "halvik/unicode/case_mapping.h"

#include <unicode/ustring.h>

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

}  // namespace

std::u16string lowercaseString(std::u16string_view text) { return mapped(text, u_strToLower); }
std::u16string uppercaseString(std::u16string_view text) { return mapped(text, u_strToUpper); }
std::u16string capitalizedString(std::u16string_view text) { return mapped(text, titleCase); }

}  // namespace halvik
