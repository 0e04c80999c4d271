// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Running one script job inside the script runner: load, compile, call the handler.
#pragma once

#include "core/job_records.h"

#include "halvik/script/script.h"

#include <optional>

namespace halvik::server {

// Loads the job's file (Lua source or a precompiled chunk) within `limits`, compiles it when it
// is source and calls the job's handler with the job's parameter. Returns the failure when the
// file cannot be loaded ("LoadFailed"), does not compile ("CompileFailed"), has no such handler
// or fails while running ("RunFailed", with the runtime's message), or the script wanted more
// memory than it may have ("OutOfMemory"). A job without a handler name fails like a call of a
// missing handler.
[[nodiscard]] std::optional<JobFailure> runScriptJob(const ScriptJob& job, script::LoadLimits limits);

}  // namespace halvik::server
