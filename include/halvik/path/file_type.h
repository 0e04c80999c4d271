// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The HFS file type code of a file, kept in the file's extended attribute "user.halvik.type".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace halvik {

// The extended attribute that holds a file's type: exactly four bytes, such as "scpt".
inline constexpr char fileTypeAttribute[] = "user.halvik.type";

// The file's type code in quoted form, u"'scpt'" (the four bytes read as Mac OS Roman), or
// nullopt when the file is missing or has no type: no attribute, or one that is not exactly
// four bytes long. Symbolic links are followed.
[[nodiscard]] std::optional<std::u16string> hfsTypeOfFile(std::u16string_view path);

// Gives the file the four-byte type code `type` (setHFSTypeOfFile(path, "APPL")). False when
// `type` is not four bytes long, the file is missing or its file system keeps no user
// attributes.
bool setHFSTypeOfFile(std::u16string_view path, std::string_view type);

}  // namespace halvik
