// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Whole-text Unicode normalization and case mapping, as copies and in place.
#pragma once

#include <string>
#include <string_view>

#include "halvik/unicode/normalization.h"

namespace halvik {

// In place: `text` in the given normalization form (see normalizedString).
void normalizeString(std::u16string& text, NormalizationForm form = NormalizationForm::C);

// Case mapping in place with ICU's full, locale-independent (root locale) mappings, which may
// change the length: "straße" upper-cases to "STRASSE". capitalize title-cases by word (ICU word
// breaks): the first letter of each word upper-cased, all other letters lower-cased.
void lowercase(std::u16string& text);
void uppercase(std::u16string& text);
void capitalize(std::u16string& text);

}  // namespace halvik
