// Normalization through ICU's Normalizer2 instances for the four forms.
#include "halvik/unicode/normalization.h"

#include <unicode/unorm2.h>

#include "icu_buffer.h"

namespace halvik {
namespace {

const UNormalizer2* normalizerFor(NormalizationForm form) {
    UErrorCode status = U_ZERO_ERROR;
    switch (form) {
        case NormalizationForm::D: return unorm2_getNFDInstance(&status);
        case NormalizationForm::KD: return unorm2_getNFKDInstance(&status);
        case NormalizationForm::C: return unorm2_getNFCInstance(&status);
        case NormalizationForm::KC: return unorm2_getNFKCInstance(&status);
    }
    return nullptr;
}

}  // namespace

std::u16string normalized(std::u16string_view text, NormalizationForm form) {
    const UNormalizer2* normalizer = normalizerFor(form);
    if (normalizer == nullptr || isNormalized(text, form)) return std::u16string(text);
    // Compatibility decomposition can grow a text several times; ICU reports the size it needs.
    return detail::fillFromIcu(text.size() + text.size() / 2 + 8, [&](UChar* dest, int32_t capacity, UErrorCode* status) {
        return unorm2_normalize(normalizer, text.data(), static_cast<int32_t>(text.size()), dest, capacity, status);
    });
}

bool isNormalized(std::u16string_view text, NormalizationForm form) {
    const UNormalizer2* normalizer = normalizerFor(form);
    if (normalizer == nullptr) return true;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t prefix =
        unorm2_spanQuickCheckYes(normalizer, text.data(), static_cast<int32_t>(text.size()), &status);
    return U_SUCCESS(status) && static_cast<size_t>(prefix) == text.size();
}

}  // namespace halvik
