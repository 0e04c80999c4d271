// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Private: the system's user database, asked by the standard folders and by tilde expansion.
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

// The current user's home folder: $HOME when it is set and not empty, else the home folder of the
// user database's entry for the user; empty when neither names one.
[[nodiscard]] std::u16string currentHomeFolder();

}  // namespace halvik::detail
