// Standard folders: the home folder asked on every call, the folders below it cached once.
#include "halvik/system/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "halvik/path/components.h"
#include "halvik/path/tilde.h"
#include "system/system_text.h"

namespace halvik {
namespace {

std::u16string homeFromPasswordDatabase() {
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (found == nullptr || found->pw_dir == nullptr) return {};
    return detail::textOfSystemBytes(found->pw_dir);
}

}  // namespace

std::u16string homeDirectory() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return detail::textOfSystemBytes(home);
    return homeFromPasswordDatabase();
}

std::u16string pathInHomeDirectory(std::u16string_view name) { return stringByAppendingPathComponent(homeDirectory(), name); }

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

const std::u16string& preferencesDirectory() {
    static const std::u16string dir = pathInLibraryDirectory(u"Preferences");
    return dir;
}

const std::u16string& cachesDirectory() {
    static const std::u16string dir = pathInLibraryDirectory(u"Caches");
    return dir;
}

std::u16string pathInCachesDirectory(std::u16string_view name) { return stringByAppendingPathComponent(cachesDirectory(), name); }

const std::u16string& applicationSupportDirectory() {
    static const std::u16string dir = pathInLibraryDirectory(u"Application Support");
    return dir;
}

std::u16string pathInApplicationSupportDirectory(std::u16string_view name) {
    return stringByAppendingPathComponent(applicationSupportDirectory(), name);
}

bool isTemporaryPath(std::optional<std::u16string_view> path) {
    if (path && path->starts_with(temporaryDirectory())) return true;
    // The search spares the abbreviation for the paths that cannot qualify.
    if (!path || path->find(u"/Library/Mail/") == std::u16string_view::npos) return false;
    const std::u16string abbreviated = stringByAbbreviatingWithTildeInPath(*path);
    return abbreviated.starts_with(u"~/Library/Mail/") && abbreviated.find(u".mimeattach") != std::u16string::npos;
}

}  // namespace halvik
