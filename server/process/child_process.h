// Starting the server's child programs: the mail transport and the message builder.
#pragma once

#include <sys/types.h>

#include <initializer_list>

namespace halvik::server {

struct StartedChild {
    pid_t pid = -1;
    int error = 0;  // the errno value when the program could not be started
};

// Starts `program` with `arguments` (argv[0] first), giving it `input`, `output` and `errors` as
// its standard input, output and error (-1 leaves one as the server's). The server blocks its
// stop signals; the child gets the default signal mask and the default SIGPIPE action. No shell
// is involved, so no argument is ever read as anything but itself.
[[nodiscard]] StartedChild startChild(const char* program, std::initializer_list<const char*> arguments, int input,
                                      int output, int errors);

}  // namespace halvik::server
