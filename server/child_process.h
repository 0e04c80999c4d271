// Runs a helper program without a shell: feeds it standard input and gathers what it writes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace halvik::server {

// How a run ended: `exitStatus` is the program's exit status (128 + the signal number when a
// signal ended it, -1 when it could not be started, `output` then saying why); `output` is what
// it wrote to standard output, and to standard error too unless those were kept apart in `errors`.
struct ProgramOutcome {
    int exitStatus = 0;
    std::string output;
    std::string errors;

    [[nodiscard]] bool succeeded() const { return exitStatus == 0; }
};

enum class ErrorStream { intoOutput, apart };

// Runs `program` with `arguments` (the first being its name) and the server's environment, with
// `input` on its standard input; blocks until it has exited. The program gets the default
// signal mask and SIGPIPE action, and no other descriptor of the server. A program that stops
// reading early does not raise SIGPIPE in the server.
[[nodiscard]] ProgramOutcome runProgram(const std::string& program, const std::vector<std::string>& arguments,
                                        std::string_view input, ErrorStream errorStream);

}  // namespace halvik::server
