// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The text of a token from the code units it was written with: names, character data, attribute values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace halvik::scanner {

// How the written code units of a token become its text. Every kind reads CR LF and a lone CR
// as LF, as the HTML input stream does.
enum class TextKind : uint8_t {
    data,            // character references decoded, NUL kept (text between tags)
    rcdata,          // character references decoded, NUL read as U+FFFD (title, textarea)
    rawtext,         // NUL read as U+FFFD (style, script, plaintext, comments, DOCTYPE identifiers)
    cdata,           // as written (CDATA sections)
    attributeValue,  // character references decoded by the attribute rule, NUL read as U+FFFD
};

// Appends the text of `raw` read as `kind` to `out`.
void appendTokenText(std::u16string& out, std::u16string_view raw, TextKind kind);

// `raw` read as `kind`; the empty text for empty `raw`.
[[nodiscard]] std::u16string tokenText(std::u16string_view raw, TextKind kind);

// `raw` read as `kind`: `raw` itself when reading changes nothing, else its text put in `scratch`.
[[nodiscard]] std::u16string_view tokenTextIn(std::u16string& scratch, std::u16string_view raw, TextKind kind);

// A tag, attribute or DOCTYPE name: ASCII letters lower-cased, NUL read as U+FFFD.
[[nodiscard]] std::u16string tokenName(std::u16string_view raw);

}  // namespace halvik::scanner
