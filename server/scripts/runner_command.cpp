// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "scripts/runner_command.h"

#include "core/whole_number.h"

#include <string_view>

namespace halvik::server {

std::vector<std::string> runnerArguments(const RunnerCommand& command) {
    std::vector<std::string> arguments{"agent-script-runner"};
    // A limit that is not set adds no words; 256 adds "--memory-limit" and "256", the two-word
    // form parseRunnerArguments() reads back.
    if (command.memoryMiB) arguments.insert(arguments.end(), {"--memory-limit", std::to_string(*command.memoryMiB)});
    if (command.sizeMiB) arguments.insert(arguments.end(), {"--size-limit", std::to_string(*command.sizeMiB)});
    return arguments;
}

std::optional<RunnerCommand> parseRunnerArguments(int argc, const char* const* argv) {
    RunnerCommand command;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        // Parsing goes on after this, so "--help" followed by an unknown word still gives
        // std::nullopt.
        if (word == "-h" || word == "--help") {
            command.help = true;
        } else if (word == "--version") {
            // An option that is the last word has no value and falls through to the refusal below.
            command.version = true;
        } else if ((word == "--memory-limit" || word == "--size-limit") && i + 1 < argc) {
            std::optional<uint64_t>& limit = word == "--memory-limit" ? command.memoryMiB : command.sizeMiB;
            // ++i takes the value, so the loop does not read it as an option; given twice, the
            // later limit stands.
            if (!(limit = positiveWholeNumber(argv[++i]))) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    return command;
}

std::string jobLine(const JobPlace& place) { return std::to_string(place.offset) + " " + place.file.string(); }

std::optional<JobPlace> parseJobLine(std::string_view line) {
    JobPlace place;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), place.offset);
    // The end is tested before *end is read. In "512 /x/5.seg" the number stops at the first space
    // and the path is all that follows, further spaces included; "512" and "512 " are refused, as
    // is a number too large for the offset.
    if (error != std::errc() || end == line.data() + line.size() || *end != ' ' || end + 1 == line.data() + line.size())
        return std::nullopt;
    place.file = std::string(end + 1, line.data() + line.size());
    return place;
}

}  // namespace halvik::server
