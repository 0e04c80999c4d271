// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Conversions between the byte strings of the operating system (paths, environment, names) and text.
#pragma once

#include <string>
#include <string_view>

#include "halvik/unicode/encodings.h"

namespace halvik::detail {

// The bytes read as UTF-8, or as ISO Latin 1 when they are not valid UTF-8.
inline std::u16string textOfSystemBytes(std::string_view bytes) {
    if (std::optional<std::u16string> text = decodeString(bytes, UTF8StringEncoding)) return *std::move(text);
    return decodeString(bytes, ISOLatin1StringEncoding).value_or(std::u16string());
}

// The text in UTF-8; a lone surrogate becomes '?'.
inline std::string systemBytesOfText(std::u16string_view text) { return encodeString(text, UTF8StringEncoding); }

}  // namespace halvik::detail
