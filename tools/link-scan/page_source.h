// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Where link-scan's pages come from: paths, file: URLs, @LIST files and standard input.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace halvik::linkscan {

// The bytes of the page an argument names, or nothing with the reason in `error`.
[[nodiscard]] std::optional<std::string> readPage(const std::string& page, std::string& error);

// The pages named by the arguments, with @LIST files opened up; a list that cannot be read is
// reported on standard error and sets `unreadable`.
[[nodiscard]] std::vector<std::string> expandLists(const std::vector<std::string>& arguments, bool& unreadable);

}  // namespace halvik::linkscan
