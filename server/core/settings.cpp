// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "core/settings.h"

#include <charconv>
#include <cstdio>
#include <string_view>

namespace halvik::server {
namespace {

// One row drives three things: readSettings() checks a value against `least` and `most` and stores
// it through `field`, complaint() words the refusal, and settingsHelp() prints the row.
struct Setting {
    const char* variable;
    const char* meaning;  // for --help
    const char* unit;
    std::uint64_t defaultValue, least, most;
    const char* withDefault;  // what the default allows, before "<default> <unit>."
    std::uint64_t Settings::*field;
};

// In seconds, so it suits only rows whose unit is seconds: 5 * day is 432000.
constexpr std::uint64_t day = 24 * 60 * 60;

// The order of the rows is the order of the complaints and of the help lines. A default is stored
// without a range check, so it has to lie within its own row's range.
const Setting settingTable[] = {
    {"HALVIK_SCRIPT_TIME_LIMIT", "how long a script job may run", "seconds", 10 * 60, 1, day, "script jobs may run",
     &Settings::scriptTimeLimitSeconds},
    {"HALVIK_SCRIPT_MEMORY_LIMIT", "how much memory a script job may use", "MiB", 1024, 16, 1024 * 1024,
     "script jobs may use", &Settings::scriptMemoryLimitMiB},
    {"HALVIK_SCRIPT_SIZE_LIMIT", "the largest script file", "MiB", 16, 1, 1024, "script files may be",
     &Settings::scriptSizeLimitMiB},
    // At least the runner, a shell and one program it starts.
    {"HALVIK_SCRIPT_TASK_LIMIT", "how many processes and threads a script job may have at once", "tasks", 256, 3, 65536,
     "script jobs may have", &Settings::scriptTaskLimit},
    {"HALVIK_STOP_GRACE", "how long a stopping server still works off its queue", "seconds", 30, 0, day,
     "a stopping server works off its queue for", &Settings::stopGraceSeconds},
    {"HALVIK_MAIL_RECIPIENT_LIMIT", "the most recipients of one mail", "recipients", 1000, 1, 1'000'000,
     "a mail may have", &Settings::mailRecipientLimit},
    {"HALVIK_MAIL_SIZE_LIMIT", "the largest mail", "MiB", 25, 1, 1024, "a mail may be", &Settings::mailSizeLimitMiB},
    {"HALVIK_QUEUE_LIMIT", "the most jobs queued at once, deferred mail included", "jobs", 100'000, 1, 10'000'000,
     "the queue may hold", &Settings::queueLimit},
    {"HALVIK_MAIL_RETRY_FIRST", "how long a deferred mail waits before its first retry", "seconds", 60, 1, day,
     "a deferred mail is first tried again after", &Settings::mailRetryFirstSeconds},
    {"HALVIK_MAIL_RETRY_MAX", "the longest wait between retries of a mail (each wait doubles)", "seconds", 3600, 1, day,
     "retries of a mail are at most", &Settings::mailRetryMaxSeconds},
    {"HALVIK_MAIL_GIVE_UP", "how long after its acceptance a deferred mail is given up as failed", "seconds", 5 * day,
     1, 365 * day, "a deferred mail is given up after", &Settings::mailGiveUpSeconds},
    {"HALVIK_FAILED_KEEP", "how long failed mail is kept in the spool's failed/ folder", "days", 30, 1, 3650,
     "failed mail is kept for", &Settings::failedKeepDays},
};

// The value as one line: control characters as \xNN.
std::string printable(std::string_view value) {
    std::string shown;
    for (const char c : value) {
        // Where char is signed, a byte from 0x80 up would be negative and pass for a control
        // character; as unsigned char it stays above 0x7f, so UTF-8 text is shown unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            // Four characters and the terminating null: byte 0x1b becomes \x1b.
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            shown += escape;
        } else {
            shown += c;
        }
    }
    return shown;
}

// For HALVIK_STOP_GRACE set to -5 the line ends "not a whole number of seconds from 0 to 86400; a
// stopping server works off its queue for 30 seconds."
std::string complaint(const Setting& setting, std::string_view value) {
    const std::string fallback = std::to_string(setting.defaultValue) + " " + setting.unit;
    return std::string("Ignoring ") + setting.variable + "=\"" + printable(value) + "\": not a whole number of " +
           setting.unit + " from " + std::to_string(setting.least) + " to " + std::to_string(setting.most) + "; " +
           setting.withDefault + " " + fallback + ".";
}

}  // namespace

SettingsReading readSettings(const std::function<const char*(const char* name)>& variable) {
    // Starts with every number at 0; a field that no row of the table points to would stay 0.
    SettingsReading reading{};
    for (const Setting& setting : settingTable) {
        std::uint64_t& field = reading.settings.*setting.field;
        // The default goes in before the look-up, so an unset or refused value needs no further
        // step to leave it in force.
        field = setting.defaultValue;
        const char* value = variable(setting.variable);
        if (!value) continue;
        const std::string_view text(value);
        std::uint64_t number = 0;
        // from_chars takes no sign and no blanks, so only digits get through.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        // An empty text is refused even where 0 is allowed, as for HALVIK_STOP_GRACE. "30s" stops
        // `end` before the s, and a number beyond 64 bits sets `error`.
        if (!text.empty() && error == std::errc() && end == text.data() + text.size() && number >= setting.least &&
            number <= setting.most)
            field = number;
        else reading.complaints.push_back(complaint(setting, text));
    }
    Settings& settings = reading.settings;
    // Compared only after the loop, when both fields are final. Defaults count too: with
    // HALVIK_MAIL_RETRY_MAX=30 and the first retry unset, its default of 60 is cut to 30.
    if (settings.mailRetryFirstSeconds > settings.mailRetryMaxSeconds) {
        // The complaint is built before the field is cut, because it quotes the larger value.
        reading.complaints.push_back("HALVIK_MAIL_RETRY_FIRST=" + std::to_string(settings.mailRetryFirstSeconds) +
                                     " is above HALVIK_MAIL_RETRY_MAX=" + std::to_string(settings.mailRetryMaxSeconds) +
                                     "; the first retry of a mail comes after " +
                                     std::to_string(settings.mailRetryMaxSeconds) + " seconds.");
        settings.mailRetryFirstSeconds = settings.mailRetryMaxSeconds;
    }
    return reading;
}

std::string settingsHelp() {
    std::string help;
    for (const Setting& setting : settingTable) {
        // snprintf cuts a line that does not fit, and its line feed would go first, so a much
        // longer meaning needs a larger buffer.
        char line[320];
        // The names are padded to 28 columns so that the meanings line up; the casts make the
        // arguments match %llu whatever type std::uint64_t is.
        std::snprintf(line, sizeof line, "  %-28s %s: %s from %llu to %llu, default %llu\n", setting.variable,
                      setting.meaning, setting.unit, static_cast<unsigned long long>(setting.least),
                      static_cast<unsigned long long>(setting.most),
                      static_cast<unsigned long long>(setting.defaultValue));
        help += line;
    }
    return help;
}

}  // namespace halvik::server
