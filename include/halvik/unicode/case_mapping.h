// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Whole-text case mapping with ICU's full, locale-independent (root locale) mappings.
#pragma once

#include <string>
#include <string_view>

namespace halvik {

// Full mappings may change the length: uppercaseString(u"straße") is u"STRASSE".
// Lone surrogates are kept as they are.
[[nodiscard]] std::u16string lowercaseString(std::u16string_view text);
[[nodiscard]] std::u16string uppercaseString(std::u16string_view text);
// Title case by word (ICU's word break rules): the first letter of each word upper- (title-)
// cased, every other letter lower-cased.
[[nodiscard]] std::u16string capitalizedString(std::u16string_view text);

}  // namespace halvik
