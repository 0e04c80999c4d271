#include "halvik/path/tilde.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <unicode/unistr.h>

#include "path/separators.h"

namespace halvik {
namespace {

std::u16string fromUtf8(std::string_view text) {
    const icu::UnicodeString converted = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    return std::u16string(converted.getBuffer(), static_cast<std::size_t>(converted.length()));
}

std::string toUtf8(std::u16string_view text) {
    std::string out;
    icu::UnicodeString(false, text.data(), static_cast<int32_t>(text.size())).toUTF8String(out);
    return out;
}

// The home folder of the user named `name`, or of the current user when `name` is empty:
// $HOME first for the current user, then the password database.
std::optional<std::u16string> homeFolderOf(std::u16string_view name) {
    if (name.empty()) {
        if (const char* home = std::getenv("HOME"); home && *home) return fromUtf8(home);
    }
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    const int error = name.empty() ? getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)
                                   : getpwnam_r(toUtf8(name).c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (error != 0 || !found || !found->pw_dir || !*found->pw_dir) return std::nullopt;
    return fromUtf8(found->pw_dir);
}

}  // namespace

std::u16string stringByExpandingTildeInPath(std::u16string_view path) {
    if (path.empty() || path.front() != u'~') return std::u16string(path);
    const std::size_t nameEnd = std::min(path.find(detail::separator), path.size());
    const std::optional<std::u16string> home = homeFolderOf(path.substr(1, nameEnd - 1));
    if (!home) return std::u16string(path);
    std::u16string expanded(detail::withoutTrailingSeparators(*home));
    const std::u16string_view rest = path.substr(nameEnd);
    if (expanded == u"/" && !rest.empty()) expanded.clear();
    return expanded.append(rest);
}

std::u16string stringByAbbreviatingWithTildeInPath(std::u16string_view path) {
    const std::optional<std::u16string> home = homeFolderOf({});
    if (!home) return std::u16string(path);
    const std::u16string_view prefix = detail::withoutTrailingSeparators(*home);
    if (prefix == u"/" || !path.starts_with(prefix)) return std::u16string(path);
    const std::u16string_view rest = path.substr(prefix.size());
    if (!rest.empty() && rest.front() != detail::separator) return std::u16string(path);
    return u"~" + std::u16string(rest);
}

}  // namespace halvik
