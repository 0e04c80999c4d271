// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The texts and values inside a job file (spool/job_file.h has their byte layout). Both
// directions keep a list of the open containers instead of recursing, so any nesting the limit
// allows costs no stack.
#pragma once

#include "spool/byte_codec.h"

#include "halvik/script/value.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace halvik::server::detail {

// How deep containers may nest in a job file, counting the outermost; far more than the bus
// delivers, and checked by both directions, so that whatever is written can be read back.
inline constexpr size_t maximumNesting = 10'000;

// The shorter of the two text forms; always succeeds.
void writeText(ByteWriter& out, std::u16string_view text);
// The failure for a value that holds a descriptor or nests deeper than maximumNesting, or none.
[[nodiscard]] std::optional<std::string> writeValue(ByteWriter& out, const script::Value& value);

// std::nullopt when the bytes are malformed; the reader then holds the error.
[[nodiscard]] std::optional<std::u16string> readText(ByteReader& in);
[[nodiscard]] std::optional<script::Value> readValue(ByteReader& in);

}  // namespace halvik::server::detail
