// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// A script object on the embedded Lua 5.4 runtime: loads a script file or source text, compiles it,
// runs its top level or one of its handlers, and can be stopped from outside.
#pragma once

#include "halvik/script/descriptor.h"
#include "halvik/script/error_info.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace halvik::script {

// A script file holds Lua source text (UTF-8, an optional byte-order mark and "#!" first line
// allowed) or a chunk precompiled by luac5.4. A precompiled script is compiled as soon as it is
// loaded; a source script once compile() succeeded.
//
// Every script object has a Lua state of its own with the standard libraries, except os.exit,
// which is removed (a script cannot end the program); plus the global `null` and the global table
// `descriptor` of the descriptor mapping (see lua_mapping.h).
//
// Handlers: a subroutine-call event runs the chunk once in the script's state (later events reuse
// that state, so globals keep their values between calls), then calls the global function whose
// name equals the event's 'snam' ignoring case (an exact match first; among several others the
// lowest in code-unit order) with the elements of the '----' list as arguments. Only functions
// the script defines count as handlers: a global that still holds the runtime's own function
// (print, error, require, ...) is none, so naming it fails like naming a missing handler.
//
// Stopping: a deadline, or stop() from any thread, ends a running script at its next
// Lua instruction check (every 1,000 instructions) with the run error "script ran out of time"
// or "script was stopped"; ErrorInfo::interruption tells the two apart for callers. A script blocked inside a C
// function (reading standard input, os.execute of a slow command) is stopped only when that function returns.
//
// Not thread-safe apart from stop(): use one object from one thread at a time.
// Limits on what loading and running a script may take; none by default.
struct LoadLimits {
    // The largest script file read, in bytes; a larger file does not load.
    std::optional<uint64_t> fileSize = std::nullopt;
    // The most memory the script's Lua state may hold, in bytes. Past it an allocation fails as
    // Lua's "not enough memory" error, which the script sees like any other error.
    std::optional<size_t> memory = std::nullopt;
};

class Script {
public:
    // Loads the file at `path`. A folder whose extension is "scptd" (any case) is a script bundle:
    // its script is the file "main.scpt" inside it. Absent, with `error` filled, when the path is
    // missing, another folder, not a regular file (a FIFO or device is never opened for a
    // blocking read), larger than `limits.fileSize`, neither UTF-8 text nor a precompiled chunk,
    // or a precompiled chunk that does not load (another Lua version, truncated).
    [[nodiscard]] static std::optional<Script> load(const std::filesystem::path& path, ErrorInfo* error = nullptr,
                                                    LoadLimits limits = {});
    // A script from source text; not compiled yet. Lone surrogates become U+FFFD.
    [[nodiscard]] static Script fromSource(std::u16string_view source);

    Script(Script&&) noexcept;
    Script& operator=(Script&&) noexcept;
    ~Script();

    [[nodiscard]] bool isCompiled() const;
    // True at once when compiled already; otherwise compiles the source, filling `error` on a
    // syntax error.
    bool compile(ErrorInfo* error = nullptr);
    // The source text; std::nullopt for a precompiled chunk.
    [[nodiscard]] std::optional<std::u16string> source() const;

    // Runs the top level (compiling first when needed) and returns the descriptor of its first
    // result (the null descriptor when there is none); std::nullopt with `error` filled when
    // compiling or running fails or the result cannot be converted.
    [[nodiscard]] std::optional<Descriptor> execute(ErrorInfo* error = nullptr);
    // Runs the handler that a subroutine-call event names (see above) and returns the descriptor
    // of its first result (the null descriptor when there is none); std::nullopt with `error`
    // filled when the event is not a subroutine call or names no handler, no such handler exists,
    // compiling or running fails, or the result cannot be converted.
    [[nodiscard]] std::optional<Descriptor> executeAppleEvent(const Descriptor& event, ErrorInfo* error = nullptr);

    // Runs started after this end when the deadline passes; std::nullopt (the default) for none.
    void setDeadline(std::optional<std::chrono::steady_clock::time_point> deadline);
    // Ends the current or next run; safe from any thread and from a signal handler. Cleared when a
    // run ends.
    void stop();

    struct State;  // the implementation's, opaque

private:
    explicit Script(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace halvik::script
