// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Tests the job server makes of a call's arguments before it takes a job.
#pragma once

#include "halvik/script/value.h"

#include <cstdint>
#include <string_view>

namespace halvik::server {

// Whether `name` can be the name of a Lua function a script defines: a letter or '_', then
// letters, digits and '_' (ASCII), and none of Lua's reserved words.
[[nodiscard]] bool isLuaIdentifier(std::u16string_view name);

// What a value weighs in a mail: its texts in UTF-8, its data bytes, 8 bytes for any other
// value, everything nested counted.
[[nodiscard]] uint64_t contentSize(const script::Value& value);

}  // namespace halvik::server
