// How long a script job may run, as the environment variable HALVIK_SCRIPT_TIME_LIMIT sets it.
#pragma once

#include <chrono>
#include <string>

namespace halvik::server {

inline constexpr const char* scriptTimeLimitVariable = "HALVIK_SCRIPT_TIME_LIMIT";

struct ScriptTimeLimit {
    std::chrono::seconds limit;
    // Empty, or one line for standard error (without its line feed) when the value was not used.
    std::string complaint;
};

// The limit the variable's value gives: whole seconds from 1 to 86400, digits only. Unset
// (nullptr) gives scriptJobDeadline; any other value gives scriptJobDeadline too, with a
// complaint that names the variable and the value (control characters shown as \xNN, so that it
// stays one line).
[[nodiscard]] ScriptTimeLimit scriptTimeLimitFrom(const char* value);

}  // namespace halvik::server
