// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The bitmap of any ICU Unicode set, for callers that build their own classes from ICU.
#pragma once

#include <unicode/uniset.h>

#include "halvik/chars/character_bitmap.h"

namespace halvik {

// The code units 0..0xFFFF of `set` (its Basic Multilingual Plane part); code points above
// U+FFFF play no part. Surrogate code points are copied as the set holds them.
[[nodiscard]] CharacterBitmap bitmap(const icu::UnicodeSet& set);

}  // namespace halvik
