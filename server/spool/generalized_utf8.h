// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// UTF-8 for any UTF-16 text, lone surrogates included: a surrogate pair is written as the 4-byte
// form of its code point and a lone surrogate as the 3-byte form of its own value (ED A0 80 to
// ED BF BF), so every text comes back exactly. Well-formed UTF-16 gives plain UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace halvik::server::detail {

// The number of bytes encodeGeneralizedUtf8 writes for `text`.
[[nodiscard]] size_t generalizedUtf8Length(std::u16string_view text);

// Writes exactly generalizedUtf8Length(text) bytes to `out`.
void encodeGeneralizedUtf8(std::u16string_view text, char* out);

// The text the bytes spell; std::nullopt for a stray continuation byte, a sequence cut short, an
// overlong form or a value past U+10FFFF. Surrogate values in 3-byte forms are taken as they are.
[[nodiscard]] std::optional<std::u16string> decodeGeneralizedUtf8(std::string_view bytes);

}  // namespace halvik::server::detail
