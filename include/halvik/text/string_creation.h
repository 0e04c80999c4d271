// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Texts made from a file, a code unit or bytes in one of the string encodings of
// halvik/chars/encodings.h, and bytes made from a text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "halvik/chars/encodings.h"
#include "halvik/types.h"

namespace halvik {

// The whole file at `path` decoded in `encoding` (strictly, as decodeString does), or nullopt
// when the file cannot be read or its bytes are not valid in the encoding.
// An encoding value with the top bit set (negative as signed 32-bit, such as -1) leaves the
// choice to the bytes themselves (decodeStringInDetectedEncoding): a byte order mark if there is
// one, else UTF-8 when the bytes are valid UTF-8, else ISO Latin 1. This holds for every such
// value, also for the encodings whose numbers have the top bit set (UTF-16 BE/LE, the UTF-32
// forms, GB 18030, ...): give those files a byte order mark, or decode their bytes with
// decodeString.
[[nodiscard]] std::optional<std::u16string> stringWithContentsOfFile(const std::filesystem::path& path,
                                                                     StringEncoding encoding);

// The text of the one code unit `c`.
[[nodiscard]] std::u16string stringWithCharacter(unichar c);

// The text of `length` bytes at `bytes` in `encoding`, or nullopt when they are not valid in it,
// the encoding is unknown, or `bytes` is null. A length of 0 gives the empty text, whatever the
// pointer and the encoding.
[[nodiscard]] std::optional<std::u16string> stringWithCString(const char* bytes, uint32_t length,
                                                              StringEncoding encoding);
// The same for the bytes up to the first zero byte.
[[nodiscard]] std::optional<std::u16string> stringWithCString(const char* bytes, StringEncoding encoding);

// The bytes of `text` in `encoding`, lossy: a character the encoding cannot hold becomes '?'.
// c_str() ends them with one zero byte, also for the 16- and 32-bit encodings; an unknown
// encoding gives no bytes (c_str() is then the single zero byte).
// cStringUsingEncoding(u"Ä", ASCIIStringEncoding) is "?".
[[nodiscard]] std::string cStringUsingEncoding(std::u16string_view text, StringEncoding encoding);

}  // namespace halvik
