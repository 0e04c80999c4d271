// Private helpers of the path operations that meet the system: names in the file system and the
// user database are UTF-8 bytes, ours are UTF-16.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace halvik::detail {

// Ill-formed input becomes U+FFFD (from UTF-8) or '?' replacement bytes as ICU writes them.
[[nodiscard]] std::u16string fromUtf8(std::string_view text);
[[nodiscard]] std::string toUtf8(std::u16string_view text);

struct UserAccount {
    std::u16string name;
    std::u16string home;
};

// The account of the user called `name`, or of the current user when `name` is empty; nullopt
// when the user database has none.
[[nodiscard]] std::optional<UserAccount> userAccount(std::u16string_view name);

}  // namespace halvik::detail
