// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Removing every occurrence of a code unit or of a set of code units, and replacing every
// occurrence of a code unit or of a string; each in place and as a copy.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "halvik/types.h"

namespace halvik {

// Deletes every code unit equal to `character`. One pass, however long the runs are.
void removeCharacters(std::u16string& text, unichar character);
[[nodiscard]] std::u16string stringByRemovingCharacters(std::u16string_view text, unichar character);

// Deletes every code unit that occurs anywhere in `set`. An absent or empty set removes nothing.
void removeCharactersOfString(std::u16string& text, std::optional<std::u16string_view> set);
[[nodiscard]] std::u16string stringByRemovingCharactersOfString(std::u16string_view text,
                                                                std::optional<std::u16string_view> set);

// Replaces every `character` by `withCharacter`; exact code units unless `caseSensitive` is
// false, when the one-code-unit target is matched like replaceString matches (full case folding:
// 'ß' also matches "ss", which is then replaced by the one code unit).
void replaceCharacter(std::u16string& text, unichar character, unichar withCharacter, bool caseSensitive = true);
[[nodiscard]] std::u16string stringByReplacingCharacter(std::u16string_view text, unichar character,
                                                        unichar withCharacter, bool caseSensitive = true);

// Replaces every occurrence of `target`, found left to right without overlap, by `withString`;
// replacements are not searched again: "aa" -> "b" in "aaa" gives "ba". With `caseSensitive`
// false both sides are compared after full case folding. An empty target replaces nothing.
void replaceString(std::u16string& text, std::u16string_view target, std::u16string_view withString,
                   bool caseSensitive = true);
[[nodiscard]] std::u16string stringByReplacingString(std::u16string_view text, std::u16string_view target,
                                                     std::u16string_view withString, bool caseSensitive = true);

}  // namespace halvik
