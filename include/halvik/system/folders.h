// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The user's standard folders and the system's temporary folder, as absolute paths without a
// trailing slash. Folders are neither created nor checked for existence.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace halvik {

// "/tmp", without a trailing slash.
[[nodiscard]] constexpr std::u16string_view temporaryDirectory() noexcept { return u"/tmp"; }

// The user's home folder: $HOME when it is set and not empty, else the home folder of the
// password database's entry for the user; empty when neither names one. Asked on every call.
// The bytes are read as UTF-8, or as ISO Latin 1 when they are not valid UTF-8.
[[nodiscard]] std::u16string homeDirectory();

// `name` appended to the home folder (asked on every call). Appending joins the two parts with
// exactly one slash and drops trailing slashes; `name` may itself contain slashes:
// pathInHomeDirectory(u"Library/Logs/") is home + "/Library/Logs".
[[nodiscard]] std::u16string pathInHomeDirectory(std::u16string_view name);

// The cached folders are computed on their first call (thread-safe) and returned as the same
// object for the rest of the process, even if the home folder changes meanwhile.
[[nodiscard]] const std::u16string& desktopDirectory();             // home + "/Desktop"
[[nodiscard]] const std::u16string& libraryDirectory();             // home + "/Library"
[[nodiscard]] const std::u16string& preferencesDirectory();         // library + "/Preferences"
[[nodiscard]] const std::u16string& cachesDirectory();              // library + "/Caches"
[[nodiscard]] const std::u16string& applicationSupportDirectory();  // library + "/Application Support"

// `name` appended to the cached library, caches or application support folder.
[[nodiscard]] std::u16string pathInLibraryDirectory(std::u16string_view name);
[[nodiscard]] std::u16string pathInCachesDirectory(std::u16string_view name);
[[nodiscard]] std::u16string pathInApplicationSupportDirectory(std::u16string_view name);

// True for every path beginning with "/tmp" (a plain, case-sensitive prefix: "/tmpdata" too,
// "/private/tmp/x" not), and for a path inside the user's own mail folder that contains
// ".mimeattach" (case-sensitive): once the home folder is abbreviated to "~", the path begins
// with "~/Library/Mail/" (as does a path written with the "~" already). False for an absent or
// empty path.
[[nodiscard]] bool isTemporaryPath(std::optional<std::u16string_view> path);

}  // namespace halvik
