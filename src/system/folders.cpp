// Standard folders: the home folder asked on every call, the folders below it cached once.
#include "halvik/system/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "system/system_text.h"

namespace halvik {
namespace {

// The two parts joined by exactly one slash, without a trailing slash (unless the result is "/").
std::u16string appendingPathComponent(std::u16string_view base, std::u16string_view name) {
    while (base.size() > 1 && base.back() == u'/') base.remove_suffix(1);
    while (!name.empty() && name.front() == u'/') name.remove_prefix(1);
    while (!name.empty() && name.back() == u'/') name.remove_suffix(1);
    std::u16string path(base);
    if (name.empty()) return path;
    if (!path.empty() && path.back() != u'/') path += u'/';
    path += name;
    return path;
}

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

std::u16string pathInHomeDirectory(std::u16string_view name) { return appendingPathComponent(homeDirectory(), name); }

const std::u16string& desktopDirectory() {
    static const std::u16string dir = pathInHomeDirectory(u"Desktop");
    return dir;
}

const std::u16string& libraryDirectory() {
    static const std::u16string dir = pathInHomeDirectory(u"Library");
    return dir;
}

std::u16string pathInLibraryDirectory(std::u16string_view name) {
    return appendingPathComponent(libraryDirectory(), name);
}

const std::u16string& preferencesDirectory() {
    static const std::u16string dir = pathInLibraryDirectory(u"Preferences");
    return dir;
}

const std::u16string& cachesDirectory() {
    static const std::u16string dir = pathInLibraryDirectory(u"Caches");
    return dir;
}

std::u16string pathInCachesDirectory(std::u16string_view name) { return appendingPathComponent(cachesDirectory(), name); }

const std::u16string& applicationSupportDirectory() {
    static const std::u16string dir = pathInLibraryDirectory(u"Application Support");
    return dir;
}

std::u16string pathInApplicationSupportDirectory(std::u16string_view name) {
    return appendingPathComponent(applicationSupportDirectory(), name);
}

bool isTemporaryPath(std::optional<std::u16string_view> path) {
    if (path && path->starts_with(temporaryDirectory())) return true;
    if (!path || path->find(u"/Library/Mail/") == std::u16string_view::npos) return false;
    // Abbreviated with a tilde: the user's home folder at the start stands for "~".
    std::u16string home = homeDirectory();
    while (home.size() > 1 && home.back() == u'/') home.pop_back();
    if (home.empty() || home == u"/" || !path->starts_with(home)) return false;
    const std::u16string_view rest = path->substr(home.size());
    return rest.starts_with(u"/Library/Mail/") && rest.find(u".mimeattach") != std::u16string_view::npos;
}

}  // namespace halvik
