// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// A phonetic rewrite of German text that an English speech voice reads out roughly as German.
#pragma once

#include <string>
#include <string_view>

namespace halvik {

// `text` lower-cased (ICU, root locale), with the signs + % & < > = and the digits spelled out as
// German words each with one space before and after (" plus ", " null ", ...), and then German
// letter groups and frequent words replaced by English letter groups in capitals. At each
// position the first entry of a fixed ordered table of 85 groups that matches is replaced and the
// rewrite goes on behind it, so replacements are never rewritten; without a match one code unit
// is kept. Groups match anywhere, not only as whole words ("Stein" -> "stEYEN"), and the group
// " ge" matches only after a space, keeping that space ("Wie geht es dir" -> "wEE GAYht ESS dEAr").
// Letters no group covers stay lower case: "Hallo" -> "HAR LOW", "Müller" -> "mOOllAIR".
// Empty text gives an empty result; punctuation alone comes back unchanged.
[[nodiscard]] std::u16string stringByConvertingGermanToEnglishPhonemes(std::u16string_view text);

}  // namespace halvik
