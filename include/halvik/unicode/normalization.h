// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Unicode normalization (Unicode Standard Annex 15), the forms by their fixed numbers 0..3.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace halvik {

enum class NormalizationForm : int32_t {
    D = 0,   // canonical decomposition
    KD = 1,  // compatibility decomposition
    C = 2,   // canonical decomposition, then canonical composition
    KC = 3,  // compatibility decomposition, then canonical composition
};

// `text` in the given form (C when none is given). A form number outside 0..3 leaves the text as
// it is (a copy). Lone surrogates pass through unchanged; empty text gives an empty result.
[[nodiscard]] std::u16string normalizedString(std::u16string_view text, NormalizationForm form = NormalizationForm::C);

// True when `text` is already in `form`, without making a copy.
[[nodiscard]] bool isNormalized(std::u16string_view text, NormalizationForm form);

}  // namespace halvik
