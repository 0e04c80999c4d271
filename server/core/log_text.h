// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Caller-supplied text made safe for a log entry: whatever a caller sends, it stays inside the
// entry's one line and cannot pass for a line of its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace halvik::server {

// How many bytes of caller-supplied text an entry shows at most.
inline constexpr std::size_t logTextLimit = 4096;

// The text in UTF-8 with these shown as escapes: C0 controls and DEL ("\n", "\r", "\t", others
// as "\x1b"), C1 controls, U+2028 and U+2029 ("\u0085", "\u2028"), and each byte that is no part
// of well-formed UTF-8 ("\xff"). Everything else, backslashes included, stays as it is.
// When the result would be longer than `limit` bytes it ends at the last whole character or
// escape that fits, followed by "… (N more bytes)", N being the bytes of the text not shown
// ("byte" when N is 1). Empty text gives "".
[[nodiscard]] std::string logText(std::string_view utf8, std::size_t limit = logTextLimit);

// The same for UTF-16 text; a lone surrogate shows as "\ud800", and N counts the bytes the rest
// of the text takes in UTF-8 (3 for a lone surrogate).
[[nodiscard]] std::string logText(std::u16string_view utf16, std::size_t limit = logTextLimit);

}  // namespace halvik::server
