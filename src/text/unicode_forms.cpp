// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/text/unicode_forms.h"

#include "halvik/unicode/case_mapping.h"

namespace halvik {

// Normalizes a string or changes its case in place by assigning back a converted copy; text
// already in the requested form is not converted or assigned again.
void normalizeString(std::u16string& text, NormalizationForm form) {
    if (!isNormalized(text, form)) text = normalizedString(text, form);
}

void lowercase(std::u16string& text) { text = lowercaseString(text); }

void uppercase(std::u16string& text) { text = uppercaseString(text); }

void capitalize(std::u16string& text) { text = capitalizedString(text); }

}  // namespace halvik
