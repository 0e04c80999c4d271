// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Normalization through ICU's Normalizer2 instances for the four forms; form C of decomposed
// Latin text is composed here, from ICU's pairwise composition.
#include "halvik/unicode/normalization.h"

#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include <optional>

#include "base/simd.h"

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

// The length of the start of `text` that passes the quick check of the form; it ends at a
// normalization boundary, so the rest normalizes on its own.
std::size_t normalizedPrefix(const UNormalizer2* normalizer, std::u16string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const auto length = static_cast<int32_t>(text.size());
    const int32_t prefix = unorm2_spanQuickCheckYes(normalizer, text.data(), length, &status);
    return U_SUCCESS(status) ? static_cast<std::size_t>(prefix) : 0;
}

// Form C of an ASCII letter followed by a mark of U+0300..U+036F: the composite, `none` when
// Unicode has none and both stay, `unjoined` when the mark does not take part in composition
// as it is (it decomposes itself). Built once from ICU's data.
class LatinPairs {
public:
    static constexpr char16_t none = 0, unjoined = 0xFFFF;
    static constexpr char16_t firstMark = 0x0300, lastMark = 0x036F;

    LatinPairs() {
        UErrorCode error = U_ZERO_ERROR;
        const UNormalizer2* nfc = unorm2_getNFCInstance(&error);
        for (char16_t mark = firstMark; mark <= lastMark; ++mark) {
            UChar decomposition[4];
            UErrorCode status = U_ZERO_ERROR;
            const bool joins = unorm2_getCombiningClass(nfc, mark) > 0 &&
                               unorm2_getRawDecomposition(nfc, mark, decomposition, 4, &status) < 0;
            for (char16_t letter = 0; letter < 0x80; ++letter) {
                const UChar32 composite = joins ? unorm2_composePair(nfc, letter, mark) : U_SENTINEL;
                char16_t& pair = pairs_[letter][mark - firstMark];
                if (!joins || composite > 0xFFFF) {
                    pair = unjoined;  // left to ICU
                } else {
                    pair = composite < 0 ? none : static_cast<char16_t>(composite);
                }
            }
        }
    }

    // `letter` is ASCII, `mark` within firstMark..lastMark.
    [[nodiscard]] char16_t composed(char16_t letter, char16_t mark) const { return pairs_[letter][mark - firstMark]; }

private:
    char16_t pairs_[0x80][lastMark - firstMark + 1];
};

// Copies text[from, n) to `out` up to the first code unit beyond ASCII, whose index it returns
// (n when there is none), eight code units at a time where SSE2 is available. May write up to
// seven code units more, never more than text[from, n) holds.
std::size_t copyAscii(const char16_t* text, std::size_t from, std::size_t n, char16_t* out) {
    std::size_t i = from;
#if HALVIK_SIMD
    for (; i + simd::blockUnits <= n; i += simd::blockUnits, out += simd::blockUnits) {
        const simd::Block block = simd::load(text + i);
        simd::store(out, block);
        const uint32_t ascii = simd::laneMask(simd::lacking(block, 0xFF80));
        if (ascii != simd::allLanes) return i + simd::firstLane(~ascii);
    }
#endif
    for (; i < n && text[i] < 0x80; ++i) *out++ = text[i];
    return i;
}

// Form C of `text`, which begins at a normalization boundary, where it is made of what
// decomposed Latin text is made of: ASCII, characters that normalization leaves alone and that
// never join a neighbour (inert), and ASCII letters followed by one mark of U+0300..U+036F, which
// form C joins when Unicode has their composite (ICU's pairwise composition). Writes at most
// text.size() code units to `out` and returns their number; nullopt for any other text.
std::optional<std::size_t> composedLatin(const UNormalizer2* nfc, std::u16string_view text, char16_t* out) {
    static const LatinPairs pairs;
    const char16_t* const units = text.data();
    const std::size_t n = text.size();
    std::size_t written = 0;
    for (std::size_t i = 0; i < n;) {
        const std::size_t other = copyAscii(units, i, n, out + written);
        written += other - i;
        if (other == n) break;
        const char16_t c = units[other];
        i = other + 1;
        if (c >= LatinPairs::firstMark && c <= LatinPairs::lastMark) {
            // The mark must follow an ASCII letter; what follows the mark is ASCII, inert (both
            // begin a new segment) or fails here in turn, having no ASCII letter before it.
            if (other == 0 || units[other - 1] >= 0x80) return std::nullopt;
            const char16_t composite = pairs.composed(units[other - 1], c);
            if (composite == LatinPairs::unjoined) return std::nullopt;
            if (composite == LatinPairs::none) {
                out[written++] = c;
            } else {
                out[written - 1] = composite;
            }
        } else if (!U16_IS_SURROGATE(c) && unorm2_isInert(nfc, c)) {
            out[written++] = c;
        } else {
            return std::nullopt;
        }
    }
    return written;
}

}  // namespace

std::u16string normalizedString(std::u16string_view text, NormalizationForm form) {
    const UNormalizer2* normalizer = normalizerFor(form);
    if (normalizer == nullptr) return std::u16string(text);
    const std::size_t prefix = normalizedPrefix(normalizer, text);
    if (prefix == text.size()) return std::u16string(text);
    // The prefix is copied as it is; the rest is composed here when it is plain decomposed
    // Latin, else normalized by ICU behind the prefix. Compatibility decomposition can grow a
    // text several times; ICU reports the size it needs.
    const std::u16string_view rest = text.substr(prefix);
    const std::size_t expectedLength = text.size() + text.size() / 2 + 8;
    return detail::fillFromIcu(expectedLength, [&](UChar* dest, int32_t capacity, UErrorCode* status) {
        text.copy(dest, prefix);
        if (form == NormalizationForm::C) {
            if (const std::optional<std::size_t> composed = composedLatin(normalizer, rest, dest + prefix))
                return static_cast<int32_t>(prefix + *composed);
        }
        return static_cast<int32_t>(prefix) + unorm2_normalize(normalizer, rest.data(),
                                                               static_cast<int32_t>(rest.size()), dest + prefix,
                                                               capacity - static_cast<int32_t>(prefix), status);
    });
}

bool isNormalized(std::u16string_view text, NormalizationForm form) {
    const UNormalizer2* normalizer = normalizerFor(form);
    return normalizer == nullptr || normalizedPrefix(normalizer, text) == text.size();
}

}  // namespace halvik
