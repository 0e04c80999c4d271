// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Text decoded from bytes and encoded into bytes in the string encodings of halvik/chars/encodings.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "halvik/chars/encodings.h"

namespace halvik {

// The text of `bytes` in `encoding`, or nullopt when the encoding has no row in the encoding
// table or a byte sequence is invalid in it (strict: nothing is substituted, a sequence cut off
// at the end is invalid). Empty bytes give an empty text. Unicode (10) and UTF32 read a byte
// order mark when there is one, big-endian units otherwise, and drop the mark; every other
// encoding keeps a leading U+FEFF as a character.
[[nodiscard]] std::optional<std::u16string> decodeString(std::string_view bytes, StringEncoding encoding);

// The bytes of `text` in `encoding`, lossy: each character the encoding cannot hold, and each
// lone surrogate, becomes one '?' (in the encoding's own form). Empty for an unknown encoding.
// Unicode (10) and UTF32 write a byte order mark followed by big-endian units.
// encodeString(u"Ä", ASCIIStringEncoding) is "?".
[[nodiscard]] std::string encodeString(std::u16string_view text, StringEncoding encoding);

// UTF-8 for text that crosses into UTF-8 (the bus, Lua, mail, files), never failing: each
// ill-formed sequence (its maximal subpart, as Unicode recommends and ICU does) becomes one
// U+FFFD. decodeUtf8Replacing("a\xE2\x82") is u"a\uFFFD"; "\xC0\xAF" gives two U+FFFD.
[[nodiscard]] std::u16string decodeUtf8Replacing(std::string_view bytes);

// The UTF-8 bytes of `text`, each lone surrogate written as U+FFFD (EF BF BD). The second form
// replaces the content of `bytes`, reusing its storage.
[[nodiscard]] std::string encodeUtf8Replacing(std::u16string_view text);
void encodeUtf8Replacing(std::u16string_view text, std::string& bytes);

// True when `bytes` are well-formed UTF-8 (no overlong forms, surrogates or values above
// U+10FFFF; nothing cut off at the end). Empty bytes are.
[[nodiscard]] bool isValidUtf8(std::string_view bytes);

// The text of `bytes` in the encoding the bytes themselves suggest, chosen in this order:
//  1. a byte order mark picks UTF-8 (EF BB BF), UTF-32 LE (FF FE 00 00), UTF-32 BE
//     (00 00 FE FF), UTF-16 BE (FE FF) or UTF-16 LE (FF FE), tried in that order; the mark is
//     dropped, and nullopt is returned when the rest is invalid in that encoding;
//  2. else UTF-8, when the bytes are valid UTF-8;
//  3. else ISO Latin 1, which every byte sequence is.
[[nodiscard]] std::optional<std::u16string> decodeStringInDetectedEncoding(std::string_view bytes);

}  // namespace halvik
