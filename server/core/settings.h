// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The server's settings: environment variables read once at start, each a whole number within
// its range, else its default.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace halvik::server {

struct Settings {
    std::uint64_t scriptTimeLimitSeconds;  // HALVIK_SCRIPT_TIME_LIMIT
    std::uint64_t scriptMemoryLimitMiB;    // HALVIK_SCRIPT_MEMORY_LIMIT
    std::uint64_t scriptSizeLimitMiB;      // HALVIK_SCRIPT_SIZE_LIMIT
    std::uint64_t scriptTaskLimit;         // HALVIK_SCRIPT_TASK_LIMIT
    std::uint64_t stopGraceSeconds;        // HALVIK_STOP_GRACE
    std::uint64_t mailRecipientLimit;      // HALVIK_MAIL_RECIPIENT_LIMIT
    std::uint64_t mailSizeLimitMiB;        // HALVIK_MAIL_SIZE_LIMIT
    std::uint64_t queueLimit;              // HALVIK_QUEUE_LIMIT
    std::uint64_t mailRetryFirstSeconds;   // HALVIK_MAIL_RETRY_FIRST, at most mailRetryMaxSeconds
    std::uint64_t mailRetryMaxSeconds;     // HALVIK_MAIL_RETRY_MAX
    std::uint64_t mailGiveUpSeconds;       // HALVIK_MAIL_GIVE_UP
    std::uint64_t failedKeepDays;          // HALVIK_FAILED_KEEP

    bool operator==(const Settings&) const = default;
};

struct SettingsReading {
    Settings settings;
    // One line for standard error (without its line feed) per variable whose value was not
    // used, naming the variable, the value (control characters as \xNN) and what applies.
    std::vector<std::string> complaints;
};

// The settings that `variable` (a look-up in the environment) gives: a value of digits only within the
// variable's range is used; an unset variable gives its default silently, any other value gives
// the default and a complaint such as
//   Ignoring HALVIK_SCRIPT_TIME_LIMIT="soon": not a whole number of seconds from 1 to 86400;
//   script jobs may run 600 seconds.
// A first mail retry later than the longest wait between retries is cut to it, with a complaint
//   HALVIK_MAIL_RETRY_FIRST=600 is above HALVIK_MAIL_RETRY_MAX=60; the first retry of a mail
//   comes after 60 seconds.
[[nodiscard]] SettingsReading readSettings(const std::function<const char*(const char* name)>& variable);

// One line per variable (each ending in a line feed): its name, meaning, unit, range and
// default, for the server's --help.
[[nodiscard]] std::string settingsHelp();

}  // namespace halvik::server
