// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Standard folders: the home folder asked on every call, the folders below it cached once.
#include "halvik/system/folders.h"

#include "halvik/path/components.h"
#include "halvik/path/tilde.h"
#include "os/user_database.h"

namespace halvik {

std::u16string homeDirectory() { return detail::currentHomeFolder(); }

std::u16string pathInHomeDirectory(std::u16string_view name) {
    return stringByAppendingPathComponent(homeDirectory(), name);
}

// The path is built on the first call, and that initialization is thread-safe. The reference stays
// good until static objects are destroyed at exit, but a home folder that changes later is not
// picked up.
const std::u16string& desktopDirectory() {
    static const std::u16string dir = pathInHomeDirectory(u"Desktop");
    return dir;
}

const std::u16string& libraryDirectory() {
    static const std::u16string dir = pathInHomeDirectory(u"Library");
    return dir;
}

std::u16string pathInLibraryDirectory(std::u16string_view name) {
    return stringByAppendingPathComponent(libraryDirectory(), name);
}

// The first call also fixes libraryDirectory, so both stay based on the home folder found then.
const std::u16string& preferencesDirectory() {
    static const std::u16string dir = pathInLibraryDirectory(u"Preferences");
    return dir;
}

const std::u16string& cachesDirectory() {
    static const std::u16string dir = pathInLibraryDirectory(u"Caches");
    return dir;
}

std::u16string pathInCachesDirectory(std::u16string_view name) {
    return stringByAppendingPathComponent(cachesDirectory(), name);
}

const std::u16string& applicationSupportDirectory() {
    static const std::u16string dir = pathInLibraryDirectory(u"Application Support");
    return dir;
}

std::u16string pathInApplicationSupportDirectory(std::u16string_view name) {
    return stringByAppendingPathComponent(applicationSupportDirectory(), name);
}

// True for a path that starts with the temporary folder's path, or for one in the current user's
// Mail folder that contains ".mimeattach"; no path gives false.
bool isTemporaryPath(std::optional<std::u16string_view> path) {
    if (path && path->starts_with(temporaryDirectory())) return true;
    // The search spares the abbreviation for the paths that cannot qualify.
    if (!path || path->find(u"/Library/Mail/") == std::u16string_view::npos) return false;
    // Only a path under the current home folder gains the "~", so with home "/home/u",
    // "/home/u/Library/Mail/x.mimeattach/f" qualifies while "/backup/Library/Mail/x.mimeattach/f"
    // passes the search above but fails here.
    const std::u16string abbreviated = stringByAbbreviatingWithTildeInPath(*path);
    return abbreviated.starts_with(u"~/Library/Mail/") && abbreviated.find(u".mimeattach") != std::u16string::npos;
}

}  // namespace halvik
