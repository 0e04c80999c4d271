// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The case tables and the folding operations on any text, against ICU. A code unit of the upper
// class (Lu, Lt) lowers to ICU's full root-locale lower-case mapping when that mapping is one code
// unit, and keeps itself otherwise; the lower class (Ll) upper-cases likewise; every other code
// unit maps to itself. The composite tables apply the accent table first. The folds compose the
// text to form C (by ICU's normalizer here) and then map each code unit by one look-up.
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <string>

#include "halvik/chars/case_tables.h"
#include "halvik/text/folding.h"
#include "text_fuzz_input.h"

namespace {

using halvik::unichar;

enum class Case { lower, upper };

// ICU's mapping of the one code unit `c` under the one-code-unit rule.
unichar icuCase(unichar c, Case to) {
    const int8_t category = u_charType(c);
    const bool member = to == Case::lower ? (category == U_UPPERCASE_LETTER || category == U_TITLECASE_LETTER)
                                          : category == U_LOWERCASE_LETTER;
    if (!member) return c;
    UChar mapped[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        to == Case::lower ? u_strToLower(mapped, 8, &c, 1, "", &status) : u_strToUpper(mapped, 8, &c, 1, "", &status);
    return U_SUCCESS(status) && length == 1 ? mapped[0] : c;
}

// `text` in Unicode normalization form C, by ICU.
std::u16string icuComposed(const std::u16string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    // Composition never lengthens a text by more than a factor of three.
    std::u16string composed(text.size() * 3 + 1, u'\0');
    const int32_t length = unorm2_normalize(nfc, text.data(), static_cast<int32_t>(text.size()), composed.data(),
                                            static_cast<int32_t>(composed.size()), &status);
    HALVIK_FUZZ_CHECK(U_SUCCESS(status));
    composed.resize(static_cast<std::size_t>(length));
    return composed;
}

template <class Fold>
std::u16string eachUnit(std::u16string text, Fold fold) {
    for (char16_t& c : text) c = fold(c);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace halvik;
    const std::u16string text = fuzz::Input(data, size).rest();
    for (const unichar c : text) {
        HALVIK_FUZZ_CHECK(toLower(c) == icuCase(c, Case::lower));
        HALVIK_FUZZ_CHECK(toUpper(c) == icuCase(c, Case::upper));
        HALVIK_FUZZ_CHECK(umlautsToLowerAscii(c) == icuCase(umlautsToAscii(c), Case::lower));
        HALVIK_FUZZ_CHECK(umlautsToUpperAscii(c) == icuCase(umlautsToAscii(c), Case::upper));
    }

    const std::u16string composed = icuComposed(text);
    HALVIK_FUZZ_CHECK(nonUmlautedString(text) == eachUnit(composed, umlautsToAscii));
    HALVIK_FUZZ_CHECK(lowercaseNonUmlautedString(text) ==
                      eachUnit(composed, [](unichar c) { return icuCase(umlautsToAscii(c), Case::lower); }));
    HALVIK_FUZZ_CHECK(uppercaseNonUmlautedString(text) ==
                      eachUnit(composed, [](unichar c) { return icuCase(umlautsToAscii(c), Case::upper); }));
    HALVIK_FUZZ_CHECK(asciiString(text) == eachUnit(composed, toAscii));
    HALVIK_FUZZ_CHECK(lowercaseAsciiString(text) == eachUnit(composed, toLowerAscii));
    HALVIK_FUZZ_CHECK(uppercaseAsciiString(text) == eachUnit(composed, toUpperAscii));
    return 0;
}
