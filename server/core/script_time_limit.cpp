/*
 * Turns the raw text of an environment variable into a limit in seconds. A number from 1 to 86400
 * that fills the whole text is taken, with an empty complaint. A null pointer gives the fallback
 * silently, and any other text gives the fallback with a sentence quoting it, in which printable()
 * has escaped the control characters.
 */
#include "core/script_time_limit.h"

#include "scripts/script_job.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace halvik::server {
namespace {

constexpr uint64_t longestLimitSeconds = 24 * 60 * 60;

std::string printable(std::string_view value) {
    std::string shown;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            shown += escape;
        } else {
            shown += c;
        }
    }
    return shown;
}

}  // namespace

ScriptTimeLimit scriptTimeLimitFrom(const char* value) {
    const std::chrono::seconds fallback = scriptJobDeadline;
    if (!value) return {fallback, {}};
    const std::string_view text(value);
    uint64_t seconds = 0;
    // from_chars takes no sign and no blanks, so only digits get through.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // Each test stops other input: "10s" leaves `end` before the s, a number beyond 64 bits sets
    // `error`, and "0" fails the range.
    if (!text.empty() && error == std::errc() && end == text.data() + text.size() && seconds >= 1 &&
        seconds <= longestLimitSeconds)
        return {std::chrono::seconds(seconds), {}};
    return {fallback, std::string("Ignoring ") + scriptTimeLimitVariable + "=\"" + printable(text) +
                          "\": not a whole number of seconds from 1 to " + std::to_string(longestLimitSeconds) +
                          "; script jobs may run " + std::to_string(fallback.count()) + " seconds."};
}

}  // namespace halvik::server
