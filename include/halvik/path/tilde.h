// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Writing the user's home folder as '~' at the start of a path, and back.
#pragma once

#include <string>
#include <string_view>

namespace halvik {

// `path` with a leading "~" or "~/..." replaced by the current user's home folder and a leading
// "~name" or "~name/..." by that user's home folder. Anything else, an unknown user, or no home
// folder to be had gives `path` unchanged. "~" -> "/home/me", "~/x" -> "/home/me/x", "a/~" -> "a/~".
[[nodiscard]] std::u16string stringByExpandingTildeInPath(std::u16string_view path);

// `path` with a leading home folder of the current user replaced by "~" when it is the whole path
// or followed by '/': "/home/me/x" -> "~/x", "/home/me" -> "~", "/home/meter" unchanged.
[[nodiscard]] std::u16string stringByAbbreviatingWithTildeInPath(std::u16string_view path);

}  // namespace halvik
