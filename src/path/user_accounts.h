// Private helper of the path operations: looking users up in the user database.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace halvik::detail {

struct UserAccount {
    std::u16string name;
    std::u16string home;
};

// The account of the user called `name`, or of the current user when `name` is empty; nullopt
// when the user database has none.
[[nodiscard]] std::optional<UserAccount> userAccount(std::u16string_view name);

}  // namespace halvik::detail
