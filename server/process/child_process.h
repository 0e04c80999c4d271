// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Starting the server's child programs: each in a process group of its own, so that it can be
// ended together with whatever it starts, and with a pidfd that tells when it has exited.
//
// Failures: nothing here throws; a call that the system refuses returns false or an empty
// result with the errno value, which the mail and script sides turn into a JobFailure.
#pragma once

#include "base/unique_fd.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace halvik::server {

// The two ends of a pipe, both close-on-exec. False (errno set) when the system refuses.
struct Pipe {
    UniqueFd read, write;
};
// Which end the server keeps: that end does not block, so that the loop never waits on it; the
// child's end does, as programs expect of their standard streams.
enum class ServerEnd { read, write };
[[nodiscard]] bool makePipe(Pipe& pipe, ServerEnd serverEnd);

struct ChildProgram {
    std::string program;                 // a path; no search in PATH, no shell
    std::vector<std::string> arguments;  // argv, argv[0] first
    // The child's standard input and output (its standard error goes to the same place) and, as
    // descriptor 3, the channel it reports on; -1 gives it /dev/null (none for the report).
    int input = -1;
    int output = -1;
    int report = -1;
};

struct StartedChild {
    pid_t pid = -1;  // also the id of its process group
    UniqueFd pidfd;  // readable once the child has exited
    int error = 0;   // the errno value when it could not be started
};

// Starts the program without a shell, so no argument is ever read as anything but itself. The
// child gets the default signal mask and the default SIGPIPE action; every other descriptor of
// the server is close-on-exec and stays behind.
[[nodiscard]] StartedChild startChild(const ChildProgram& child);

}  // namespace halvik::server
