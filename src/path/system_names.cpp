/*
 * Converts text between UTF-8 and UTF-16 through ICU, and uses both conversions to look up an
 * account in the user database by name or by the process's real user id.
 */
#include "path/system_names.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

#include <unicode/unistr.h>

namespace halvik::detail {

std::u16string fromUtf8(std::string_view text) {
    const icu::UnicodeString converted =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    return std::u16string(converted.getBuffer(), static_cast<std::size_t>(converted.length()));
}

std::string toUtf8(std::u16string_view text) {
    std::string out;
    // The false says the text need not end in a NUL, which a view does not promise; its length is
    // passed instead.
    icu::UnicodeString(false, text.data(), static_cast<int32_t>(text.size())).toUTF8String(out);
    return out;
}

std::optional<UserAccount> userAccount(std::u16string_view name) {
    // sysconf gives -1 when the system states no size, hence the fallback.
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    const int error = name.empty() ? getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)
                                   : getpwnam_r(toUtf8(name).c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (error != 0 || !found) return std::nullopt;
    // The entry's strings point into the local buffer, so they are converted to owned text before
    // it goes.
    return UserAccount{fromUtf8(found->pw_name ? found->pw_name : ""), fromUtf8(found->pw_dir ? found->pw_dir : "")};
}

}  // namespace halvik::detail
