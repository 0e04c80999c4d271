// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The encodings of the WHATWG Encoding Standard: their labels and their decoders.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/encoding_tables.h"

namespace halvik::scanner {

// The encoding a label names ("get an encoding"): ASCII white space around it is ignored, and
// ASCII case. Nothing for a string that is no label.
[[nodiscard]] std::optional<whatwg::Encoding> encodingOfLabel(std::string_view label);

// The standard's name of `encoding`, such as "windows-1252" or "Shift_JIS".
[[nodiscard]] std::string_view nameOf(whatwg::Encoding encoding);

// The text of `bytes` read by the standard's decoder of `encoding`: each error is one U+FFFD,
// and an ASCII byte that ended a bad sequence is read again as itself. A byte order mark is read
// as a character (the caller strips it). The replacement decoder gives one U+FFFD for any bytes.
[[nodiscard]] std::u16string decode(std::string_view bytes, whatwg::Encoding encoding);

}  // namespace halvik::scanner
