// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "scripts/run_script_job.h"

#include "halvik/script/handler_call.h"
#include "halvik/unicode/encodings.h"

#include <filesystem>

namespace halvik::server {
namespace {

JobFailure failureOf(const script::ErrorInfo& error) {
    // Looked at before the stage, so a script that hits its memory limit while compiling gives
    // "OutOfMemory", not "CompileFailed".
    if (error.interruption == script::ErrorInfo::Interruption::memoryLimit) return {"OutOfMemory", error.message};
    switch (error.stage) {
        case script::ErrorInfo::Stage::load: return {"LoadFailed", error.message};
        case script::ErrorInfo::Stage::compile: return {"CompileFailed", error.message};
        case script::ErrorInfo::Stage::run: break;
    }
    return {"RunFailed", error.message};
}

}  // namespace

std::optional<JobFailure> runScriptJob(const ScriptJob& job, script::LoadLimits limits) {
    script::ErrorInfo error;
    std::optional<script::Script> loaded =
        script::Script::load(std::filesystem::path(encodeUtf8Replacing(job.path)), &error, limits);
    // compile() is reached only with a loaded script; whichever step fails has filled the one
    // `error` that failureOf() reads.
    if (!loaded || !loaded->compile(&error)) return failureOf(error);
    // Without a name the call fails in the runtime ("no handler name was given") and is logged.
    std::optional<std::u16string_view> function;
    if (job.function) {
        const std::u16string* name = job.function->getIf<std::u16string>();
        // Comes after compiling, so a broken script is told as "CompileFailed" even when the
        // handler name is no text either.
        if (!name) return JobFailure{"InvalidArgument", "The handler name is not a text."};
        // Only a view of the job's own string, so `job` has to stay unchanged until the call below
        // returns.
        function = *name;
    }
    if (!script::executeFunction(*loaded, function, &error, job.param)) return failureOf(error);
    return std::nullopt;
}

}  // namespace halvik::server
