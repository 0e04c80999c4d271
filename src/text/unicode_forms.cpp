#include "halvik/text/unicode_forms.h"

#include "halvik/unicode/case_mapping.h"

namespace halvik {

std::u16string normalizedString(std::u16string_view text, NormalizationForm form) {
    if (text.empty()) return {};
    return normalized(text, form);
}

void normalizeString(std::u16string& text, NormalizationForm form) {
    if (!isNormalized(text, form)) text = normalized(text, form);
}

void lowercase(std::u16string& text) { text = lowercaseString(text); }

void uppercase(std::u16string& text) { text = uppercaseString(text); }

void capitalize(std::u16string& text) { text = capitalizedString(text); }

}  // namespace halvik
