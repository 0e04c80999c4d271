// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Base64 encoding of a text's bytes.
#pragma once

#include <string>
#include <string_view>

namespace halvik {

// The standard Base64 alphabet (RFC 4648) over the text's bytes in ISO Latin 1, one byte per
// code unit; a code unit above U+00FF (no Latin 1 byte) is encoded as '?'. No '=' padding and no
// line breaks: "abc" -> "YWJj", "abcd" -> "YWJjZA", "a" -> "YQ", "\u00FF" -> "/w", "" -> "".
[[nodiscard]] std::u16string encodebase64(std::u16string_view text);

}  // namespace halvik
