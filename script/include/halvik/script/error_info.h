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
    // Whether the script was refused memory beyond its limit on the way (see LoadLimits).
    bool memoryExhausted = false;
};

// "load", "compile" or "run".
[[nodiscard]] const char* stageName(ErrorInfo::Stage stage);

}  // namespace halvik::script
