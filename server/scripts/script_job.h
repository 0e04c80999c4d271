// Running one script job through the script bridge's Lua runtime.
#pragma once

#include "core/job_records.h"

#include <chrono>

namespace halvik::server {

// A script job may run this long unless HALVIK_SCRIPT_TIME_LIMIT says otherwise
// (core/settings.h); then it is stopped and logged ("Timeout").
inline constexpr std::chrono::minutes scriptJobDeadline{10};

// Loads the job's file (Lua source or a precompiled chunk), compiles it when it is source and
// calls the job's handler with the job's parameter. Returns the failure when the file cannot be
// loaded ("LoadFailed"), does not compile ("CompileFailed"), has no such handler or fails while
// running ("RunFailed", with the runtime's message), or runs past the deadline ("Timeout").
// A job without a handler name fails like a call of a missing handler (RunFailed); one whose
// name is no text fails with "InvalidArgument" once the script has compiled.
[[nodiscard]] std::optional<JobFailure> runScriptJob(const ScriptJob& job,
                                                     std::chrono::milliseconds deadline = scriptJobDeadline);

}  // namespace halvik::server
