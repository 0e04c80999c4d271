// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Recognising script files by extension or file type, reading their source, and running source
// text in one step.
#pragma once

#include "halvik/script/descriptor.h"
#include "halvik/script/error_info.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvik::script {

// "'scpt'", "'osas'", "'APPL'", "scpt", "scptd": the three file types, then the two extensions.
[[nodiscard]] std::vector<std::u16string> AppleScriptTypes();

// True when the extension is "scpt" or "scptd" ignoring case, or the type (quoted form, as the
// file-type helper gives it) is exactly "'scpt'", "'osas'" or "'APPL'". Absent arguments match
// nothing.
[[nodiscard]] bool isAppleScriptExtension(std::optional<std::u16string_view> extension,
                                          std::optional<std::u16string_view> type);

// isAppleScriptExtension of the path's extension (after the last '.' of the last component,
// absent when there is none) and the file's type (the user.halvik.type attribute).
[[nodiscard]] bool isAppleScriptFile(std::u16string_view path);

// The source text of a script file (of a folder "x.scptd", the text of its "main.scpt");
// std::nullopt when it is no script file by name or type (the file is then not read), cannot be
// loaded, or is precompiled. Never logs.
[[nodiscard]] std::optional<std::u16string> sourceAtPath(std::u16string_view path);

// Compiles and runs source text; the descriptor of its first result, or std::nullopt for absent or
// empty source and for compile and run errors. Those errors are not logged: a failure raised
// beyond them (out of memory) is logged as "-compileAndExecuteSource: <name>\n<reason>".
// The overload with `error` reports compile and run errors to the caller.
[[nodiscard]] std::optional<Descriptor> compileAndExecuteSource(std::optional<std::u16string_view> source);
[[nodiscard]] std::optional<Descriptor> compileAndExecuteSource(std::optional<std::u16string_view> source,
                                                                ErrorInfo* error);

}  // namespace halvik::script
