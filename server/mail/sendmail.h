// Hands a finished MIME message to the system's mail interface, `/usr/sbin/sendmail -t -i`.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace halvik::server {

// How one hand-over ended: `exitStatus` is the program's exit status (128 + the signal number
// when a signal ended it, -1 when it could not be started) and `output` what it wrote to
// standard output and standard error.
struct DeliveryOutcome {
    int exitStatus = 0;
    std::string output;

    [[nodiscard]] bool succeeded() const { return exitStatus == 0; }
};

// A transport that hangs (a mail server that takes the connection and never answers) would
// otherwise hold the serving thread for ever.
inline constexpr std::chrono::minutes sendmailTimeLimit{10};

// Runs `program -t -i` without a shell and writes `message` to its standard input. With -t
// the recipients come from the message's headers, so no outside text reaches the command
// line; -i keeps a line holding a single dot from ending the message early. Blocks until the
// program has exited; one still running after `timeLimit` is killed (exit status 128 + 9) and
// its output ends with a line that says so.
[[nodiscard]] DeliveryOutcome deliverWithSendmail(std::string_view message,
                                                  const char* program = "/usr/sbin/sendmail",
                                                  std::chrono::milliseconds timeLimit = sendmailTimeLimit);

}  // namespace halvik::server
