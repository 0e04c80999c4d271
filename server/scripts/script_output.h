// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// What a script job writes to its standard output and error: passed on to the server's standard
// error (the journal under systemd) line by line, each line led by the job's name, up to a
// limit per job; the last lines are kept for the log entry of a job that fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace halvik::server {

class ScriptOutput {
public:
    static constexpr size_t shownLimit = 64 * 1024;  // bytes of output shown per job
    static constexpr size_t tailLimit = 1024;        // bytes kept for the log entry

    // `name` leads every line: "<name>: <line>", both escaped as log text (core/log_text.h).
    // Lines go to `fd`.
    explicit ScriptOutput(std::string_view name, int fd = 2);

    // Takes the next piece of output, in any size. Never blocks on anything but `fd`.
    void take(std::string_view piece);
    // The last line, if it has no line feed, and one line counting what was not shown.
    void finish();
    // Up to the last three lines (at most tailLimit bytes), joined by line feeds; "" when the job
    // wrote nothing.
    [[nodiscard]] std::string tail() const;

private:
    void show(std::string_view line);

    std::string name_;
    int fd_;
    std::string partialLine_;  // the start of a line whose end has not come yet
    uint64_t shown_ = 0;
    uint64_t notShown_ = 0;
    std::string tail_;
};

}  // namespace halvik::server
