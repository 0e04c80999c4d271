// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The program's failure log: Library/Logs/<bundle identifier>.log in the user's home folder.
#pragma once

#include <cstdint>
#include <ctime>
#include <exception>
#include <string>
#include <string_view>

namespace halvik {

// The size in bytes past which the log file is rotated (10 MiB).
inline constexpr std::uint64_t logRotationSize = 10 * 1024 * 1024;

// Appends "<date> <message>\n" to the log file, the date being local time in the format
// "%Y-%d-%m %H:%M:%S" (year, day, month), and echoes the bare message, with a line feed, to
// standard error. `format` is a printf format in UTF-8.
// The file is opened on the first call: the missing folders on the way are created, the file
// too if it is missing (mode 0600), and it is opened with O_APPEND, so an existing log is never
// truncated and several writers never overwrite each other; each entry is one write() call.
// When the file cannot be opened or written, the message still goes to standard error and the
// next call tries to open the file again. Once an entry takes the file past logRotationSize, the
// file is renamed to "<name>.1" (replacing an older one) and the next entry starts a new file;
// an entry is never split between the two. Safe to call from several threads, and from several
// processes writing the same log.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The name a log entry gives a caught failure: the class of the exception as the source names
// it ("std::runtime_error", "halvik::server::MailCompositionError").
[[nodiscard]] std::string failureName(const std::exception& failure);

namespace detail {
// The log entry of `message` at `time`: the local date and time, a space, the message and a
// line feed. Exposed for tests.
[[nodiscard]] std::string logEntry(std::time_t time, std::string_view message);
}  // namespace detail

}  // namespace halvik
