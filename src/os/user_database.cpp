// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "os/user_database.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "os/system_text.h"

namespace halvik::detail {

// Reads one account from the system's user database and returns its name and home folder as UTF-16
// text; the home folder query asks $HOME first and falls back to this lookup with an empty name.
std::optional<UserAccount> userAccount(std::u16string_view name) {
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    const std::string bytes = systemBytesOfText(name);
    passwd entry{};
    passwd* found = nullptr;
    for (;;) {
        const int error = name.empty() ? getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)
                                       : getpwnam_r(bytes.c_str(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit: the buffer doubles, say from 16384 to 32768, until
        // it fits or has reached 1 MiB.
        if (error != ERANGE || buffer.size() >= (1u << 20)) break;
        buffer.resize(buffer.size() * 2);
    }
    if (!found) return std::nullopt;
    // The entry's strings point into `buffer`, so they are converted before it is destroyed.
    return UserAccount{textOfSystemBytes(found->pw_name ? found->pw_name : ""),
                       textOfSystemBytes(found->pw_dir ? found->pw_dir : "")};
}

std::u16string currentHomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return textOfSystemBytes(home);
    std::optional<UserAccount> account = userAccount({});
    return account ? std::move(account->home) : std::u16string();
}

}  // namespace halvik::detail
