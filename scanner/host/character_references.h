// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Decoding of one HTML character reference ("&amp;", "&#38;", "&#x26;") by the tokenization rules.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace halvik::scanner::detail {

// Decodes the reference whose '&' is at `raw[ampersand]`, appends what it stands for to `out` and
// returns the index after the code units it consumed. Where the text is no reference (a lone
// '&', an unknown name, "&#" without digits) the '&' is appended as written and ampersand + 1
// returned. `inAttribute` applies the attribute rule: a name without ';' followed by '=' or a
// letter or digit is left as written. Numeric references to 0, surrogates and values past
// U+10FFFF become U+FFFD; 0x80-0x9F are read as Windows-1252.
[[nodiscard]] std::size_t decodeCharacterReference(std::u16string_view raw, std::size_t ampersand, bool inAttribute,
                                                   std::u16string& out);

}  // namespace halvik::scanner::detail
