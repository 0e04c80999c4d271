// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// What went wrong when a script could not be loaded, compiled or run.
#pragma once

#include <optional>
#include <string>

namespace halvik::script {

struct ErrorInfo {
    enum class Stage { load, compile, run };
    Stage stage = Stage::run;
    // The runtime's message in UTF-8, as Lua gives it ("/tmp/a.lua:3: attempt to call a nil
    // value (global 'f')"), or the bridge's own ("cannot read /tmp/a.lua: No such file or directory").
    std::string message;
    // The script line the message refers to, when there is one.
    std::optional<int> line;
    // Why the runtime cut the script short, if it did: its deadline passed, stop() was called,
    // or it was refused memory beyond its limit on the way (see LoadLimits). A deadline or stop
    // outranks a refused allocation that came before it.
    enum class Interruption { none, deadline, stopRequest, memoryLimit };
    Interruption interruption = Interruption::none;
};

// "load", "compile" or "run".
[[nodiscard]] const char* stageName(ErrorInfo::Stage stage);

}  // namespace halvik::script
