// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The phoneme rewrite on any text: no crash, no digit or arithmetic sign left, and the result
// at most twice as long as the spelled-out, lower-cased text can be (ten code units per sign).
#include <cstdlib>

#include "halvik/text/phonemes.h"
#include "halvik/unicode/case_mapping.h"
#include "text_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::u16string text = halvik::fuzz::Input(data, size).rest();
    const std::u16string spoken = halvik::stringByConvertingGermanToEnglishPhonemes(text);
    for (char16_t c : spoken) {
        if ((c >= u'0' && c <= u'9') || std::u16string_view(u"+%&<>=").find(c) != std::u16string_view::npos)
            std::abort();
    }
    if (spoken.size() > 2 * 10 * halvik::lowercaseString(text).size()) std::abort();
    return 0;
}
