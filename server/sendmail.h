// Hands a finished MIME message to the system's mail interface, `/usr/sbin/sendmail -t -i`.
#pragma once

#include "child_process.h"

#include <string>
#include <string_view>

namespace halvik::server {

// How one hand-over ended; `output` holds what the mail program wrote to standard output and
// standard error.
using DeliveryOutcome = ProgramOutcome;

// Runs `program -t -i` without a shell and writes `message` to its standard input. With -t
// the recipients come from the message's headers, so no outside text reaches the command
// line; -i keeps a line holding a single dot from ending the message early. Blocks until the
// program has exited.
[[nodiscard]] DeliveryOutcome deliverWithSendmail(std::string_view message,
                                                  const std::string& program = "/usr/sbin/sendmail");

}  // namespace halvik::server
