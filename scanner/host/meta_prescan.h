// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The HTML standard's prescan of a byte stream for the encoding a <meta> tag declares.
#pragma once

#include <optional>
#include <string_view>

#include "host/encoding_tables.h"

namespace halvik::scanner {

// The encoding the first usable <meta> in `bytes` declares, following the prescan step by step
// (the caller passes the bytes it is willing to scan, 1024 by the standard's advice). Reading
// past the end of `bytes` inside a tag or comment ends the prescan with nothing. UTF-16BE and
// UTF-16LE give UTF-8, x-user-defined gives windows-1252.
[[nodiscard]] std::optional<whatwg::Encoding> prescanForMetaEncoding(std::string_view bytes);

}  // namespace halvik::scanner
