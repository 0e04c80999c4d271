// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// link-scan --json: one JSON object per page, on one line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace halvik::linkscan {

// Appends `text` as a JSON string: quotes, backslashes and control characters escaped, bytes that
// are not UTF-8 replaced by U+FFFD, so that the line is valid JSON whatever a file name holds.
void appendJsonString(std::string& out, std::string_view text);

// {"page":…,"scanner":…,"accepted":…,"links":[…],"error":…} and a newline; `error` empty is null.
[[nodiscard]] std::string jsonLine(std::string_view page, std::string_view scanner, bool accepted,
                                   const std::vector<std::string>& links, std::string_view error);

}  // namespace halvik::linkscan
