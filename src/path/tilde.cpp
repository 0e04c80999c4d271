// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/path/tilde.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "os/user_database.h"
#include "path/separators.h"

namespace halvik {
namespace {

// The home folder of the user named `name`, or of the current user (as homeDirectory finds it)
// when `name` is empty; nullopt when there is none.
std::optional<std::u16string> homeFolderOf(std::u16string_view name) {
    std::u16string home;
    if (name.empty()) {
        home = detail::currentHomeFolder();
    } else if (std::optional<detail::UserAccount> account = detail::userAccount(name)) {
        home = std::move(account->home);
    }
    if (home.empty()) return std::nullopt;
    return home;
}

// `first` followed by `second`, written into one allocation. Copying into a string of the final
// size, rather than appending, leaves the compiler no self-overlap to warn about at -O3.
std::u16string concatenated(std::u16string_view first, std::u16string_view second) {
    std::u16string joined(first.size() + second.size(), u'\0');
    std::copy(second.begin(), second.end(), std::copy(first.begin(), first.end(), joined.begin()));
    return joined;
}

}  // namespace

std::u16string stringByExpandingTildeInPath(std::u16string_view path) {
    if (path.empty() || path.front() != u'~') return std::u16string(path);
    const std::size_t nameEnd = std::min(path.find(detail::separator), path.size());
    const std::optional<std::u16string> home = homeFolderOf(path.substr(1, nameEnd - 1));
    if (!home) return std::u16string(path);
    std::u16string_view prefix = detail::withoutTrailingSeparators(*home);
    const std::u16string_view rest = path.substr(nameEnd);
    if (prefix == u"/" && !rest.empty()) prefix = {};  // "/" + "/x" is "/x"
    return concatenated(prefix, rest);
}

std::u16string stringByAbbreviatingWithTildeInPath(std::u16string_view path) {
    const std::optional<std::u16string> home = homeFolderOf({});
    if (!home) return std::u16string(path);
    const std::u16string_view prefix = detail::withoutTrailingSeparators(*home);
    if (prefix == u"/" || !path.starts_with(prefix)) return std::u16string(path);
    const std::u16string_view rest = path.substr(prefix.size());
    if (!rest.empty() && rest.front() != detail::separator) return std::u16string(path);
    return concatenated(u"~", rest);
}

}  // namespace halvik
