// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/script/script.h"

#include "base/ascii.h"
#include "base/unique_fd.h"
#include "halvik/script/lua_mapping.h"
#include "halvik/unicode/comparison.h"
#include "halvik/unicode/encodings.h"

#include <lua.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>

namespace halvik::script {

namespace {

char chunkKey;     // registry key of the compiled chunk
char builtinsKey;  // registry key of the table of the globals the runtime itself defines
constexpr int instructionsBetweenChecks = 1000;
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// The script line a Lua message names: the number in its first "name:<line>:" part.
std::optional<int> lineOfMessage(std::string_view message) {
    for (size_t colon = message.find(':'); colon != std::string_view::npos; colon = message.find(':', colon + 1)) {
        size_t end = colon + 1;
        int line = 0;
        while (end < message.size() && end - colon <= 9 && ascii::isDigit(message[end])) {
            line = line * 10 + (message[end] - '0');
            ++end;
        }
        if (end > colon + 1 && end < message.size() && message[end] == ':') return line;
    }
    return std::nullopt;
}

// Reads the script file whole; an error message when it cannot. The file is opened without
// waiting, so that a FIFO or a device at the path cannot hold the caller, and read only when it
// is a regular file of at most `sizeLimit` bytes (also when it grows while it is read).
std::optional<std::string> readScriptFile(const std::filesystem::path& file, std::optional<uint64_t> sizeLimit,
                                          std::string& content) {
    const UniqueFd owned(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!owned) return "cannot read " + file.string() + ": " + std::strerror(errno);
    const int fd = owned.get();
    struct stat status {};
    if (::fstat(fd, &status) != 0) return "cannot read " + file.string() + ": " + std::strerror(errno);
    if (!S_ISREG(status.st_mode)) return file.string() + " is not a regular file";
    const auto tooLarge = [&] {
        return file.string() + " is larger than the " + std::to_string(*sizeLimit) + " bytes a script may have";
    };
    if (sizeLimit && static_cast<uint64_t>(status.st_size) > *sizeLimit) return tooLarge();
    content.reserve(static_cast<size_t>(status.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count == 0) return std::nullopt;
        if (count < 0) {
            if (errno == EINTR) continue;
            return "cannot read " + file.string() + ": " + std::strerror(errno);
        }
        content.append(buffer, static_cast<size_t>(count));
        if (sizeLimit && content.size() > *sizeLimit) return tooLarge();
    }
}

void report(ErrorInfo* error, ErrorInfo::Stage stage, std::string message) {
    if (!error) return;
    error->stage = stage;
    error->line = lineOfMessage(message);
    error->message = std::move(message);
}

}  // namespace

struct Script::State {
    lua_State* lua = nullptr;
    std::string chunkName;              // "@<path>" for files, "=script" for source text
    std::optional<std::string> source;  // UTF-8; none for a precompiled chunk
    bool compiled = false;
    bool topLevelRan = false;  // handlers are looked up after one run of the chunk
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::atomic<bool> stopRequested{false};
    // Set once a run is being stopped (deadline or stopRequest); sticky until the run ends.
    ErrorInfo::Interruption stop = ErrorInfo::Interruption::none;
    std::optional<size_t> memoryLimit;  // bytes the Lua state may hold
    size_t memoryInUse = 0;
    bool memoryRefused = false;  // an allocation of this run was refused for the limit

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        if (lua) lua_close(lua);
    }

    static State& of(lua_State* lua) {
        State* state = nullptr;
        std::memcpy(&state, lua_getextraspace(lua), sizeof state);
        return *state;
    }

    // Whether the running script must end now; `stop` then says why.
    bool dueStop() {
        if (stop == ErrorInfo::Interruption::none) {
            if (stopRequested.load(std::memory_order_relaxed)) {
                stop = ErrorInfo::Interruption::stopRequest;
            } else if (deadline && std::chrono::steady_clock::now() >= *deadline) {
                stop = ErrorInfo::Interruption::deadline;
            }
        }
        return stop != ErrorInfo::Interruption::none;
    }

    bool create(ErrorInfo* error);
    bool run(int arguments, ErrorInfo* error, std::optional<Descriptor>& result);
    void report(ErrorInfo* error, ErrorInfo::Stage stage, std::string message) const;

    // Lua's allocator, counting what the state holds and refusing to grow past the limit.
    static void* allocate(void* self, void* block, size_t oldSize, size_t newSize);
};

void* Script::State::allocate(void* self, void* block, size_t oldSize, size_t newSize) {
    State& state = *static_cast<State*>(self);
    // Without a block, oldSize names the kind of object to come, not a size.
    const size_t held = block ? oldSize : 0;
    if (newSize == 0) {
        std::free(block);
        state.memoryInUse -= held;
        return nullptr;
    }
    if (state.memoryLimit && newSize > held && newSize - held > *state.memoryLimit - state.memoryInUse) {
        state.memoryRefused = true;
        return nullptr;
    }
    void* grown = std::realloc(block, newSize);
    if (grown) state.memoryInUse = state.memoryInUse - held + newSize;
    return grown;
}

void Script::State::report(ErrorInfo* error, ErrorInfo::Stage stage, std::string message) const {
    halvik::script::report(error, stage, std::move(message));
    if (error) {
        error->interruption = stop != ErrorInfo::Interruption::none ? stop
                              : memoryRefused                       ? ErrorInfo::Interruption::memoryLimit
                                                                    : ErrorInfo::Interruption::none;
    }
}

namespace {

[[noreturn]] void raiseStop(lua_State* lua, ErrorInfo::Interruption why) {
    luaL_error(lua, "%s", why == ErrorInfo::Interruption::deadline ? "script ran out of time" : "script was stopped");
    std::abort();  // luaL_error does not return
}

void countHook(lua_State* lua, lua_Debug*) {
    Script::State& state = Script::State::of(lua);
    if (state.dueStop()) raiseStop(lua, state.stop);
}

// pcall, xpcall and coroutine.resume catch errors; once a run is being stopped they pass the
// stop on, so that a script cannot swallow it and go on.
int afterGuardedCall(lua_State* lua, int, lua_KContext) {
    const Script::State& state = Script::State::of(lua);
    if (state.stop != ErrorInfo::Interruption::none) raiseStop(lua, state.stop);
    return lua_gettop(lua);
}

int guardedCall(lua_State* lua) {
    lua_pushvalue(lua, lua_upvalueindex(1));
    lua_insert(lua, 1);
    lua_callk(lua, lua_gettop(lua) - 1, LUA_MULTRET, 0, afterGuardedCall);
    return afterGuardedCall(lua, LUA_OK, 0);
}

void guard(lua_State* lua, int table, const char* name) {
    table = lua_absindex(lua, table);
    lua_getfield(lua, table, name);
    lua_pushcclosure(lua, guardedCall, 1);
    lua_setfield(lua, table, name);
}

// Keeps a copy of the global table as the runtime made it, so that a handler look-up can tell the
// script's own functions from the runtime's.
void rememberBuiltins(lua_State* lua) {
    lua_newtable(lua);
    lua_pushglobaltable(lua);
    lua_pushnil(lua);
    while (lua_next(lua, -2)) {
        lua_pushvalue(lua, -2);
        lua_insert(lua, -2);
        lua_rawset(lua, -5);
    }
    lua_pop(lua, 1);
    lua_rawsetp(lua, LUA_REGISTRYINDEX, &builtinsKey);
}

// Whether the global under the key at `key` still holds the runtime's own value at `value`.
bool isBuiltin(lua_State* lua, int key, int value) {
    key = lua_absindex(lua, key);
    value = lua_absindex(lua, value);
    lua_rawgetp(lua, LUA_REGISTRYINDEX, &builtinsKey);
    lua_pushvalue(lua, key);
    lua_rawget(lua, -2);
    const bool builtin = lua_rawequal(lua, -1, value);
    lua_pop(lua, 2);
    return builtin;
}

// Builds the environment scripts run in; a protected call, as opening libraries allocates.
int openEnvironment(lua_State* lua) {
    luaL_openlibs(lua);
    lua_getglobal(lua, "os");
    lua_pushnil(lua);
    lua_setfield(lua, -2, "exit");  // a script cannot end the program
    lua_pop(lua, 1);
    lua_pushglobaltable(lua);
    guard(lua, -1, "pcall");
    guard(lua, -1, "xpcall");
    lua_getfield(lua, -1, "coroutine");
    guard(lua, -1, "resume");
    lua_pop(lua, 2);
    openDescriptorLibrary(lua);
    rememberBuiltins(lua);
    return 0;
}

int toStringProtected(lua_State* lua) {
    luaL_tolstring(lua, 1, nullptr);
    return 1;
}

// The text of the error object on top, which it pops. Its __tostring is script code, so it runs
// protected: an error object whose conversion fails is described by its type.
std::string errorMessage(lua_State* lua) {
    std::string text;
    if (lua_type(lua, -1) == LUA_TSTRING || lua_type(lua, -1) == LUA_TNUMBER) {
        text = lua_tostring(lua, -1);
    } else {
        lua_pushcfunction(lua, toStringProtected);
        lua_pushvalue(lua, -2);
        if (lua_pcall(lua, 1, 1, 0) == LUA_OK && lua_type(lua, -1) == LUA_TSTRING) {
            text = lua_tostring(lua, -1);
        } else {
            text = std::string("(error object is a ") + luaL_typename(lua, -2) + " value)";
        }
        lua_pop(lua, 1);
    }
    lua_pop(lua, 1);
    return text;
}

}  // namespace

bool Script::State::create(ErrorInfo* error) {
    lua = lua_newstate(allocate, this);
    if (!lua) {
        report(error, ErrorInfo::Stage::load, "not enough memory for a Lua state");
        return false;
    }
    State* self = this;
    std::memcpy(lua_getextraspace(lua), &self, sizeof self);
    lua_pushcfunction(lua, openEnvironment);
    if (lua_pcall(lua, 0, 0, 0) != LUA_OK) {
        report(error, ErrorInfo::Stage::load, errorMessage(lua));
        lua_close(lua);
        lua = nullptr;
        return false;
    }
    lua_sethook(lua, countHook, LUA_MASKCOUNT, instructionsBetweenChecks);
    return true;
}

// Calls the function below the `arguments` on the stack; its first result as a descriptor.
bool Script::State::run(int arguments, ErrorInfo* error, std::optional<Descriptor>& result) {
    stop = ErrorInfo::Interruption::none;
    memoryRefused = false;
    const int status = lua_pcall(lua, arguments, 1, 0);
    // Reported before the stop is cleared, which the report reads.
    if (status != LUA_OK) report(error, ErrorInfo::Stage::run, errorMessage(lua));
    stop = ErrorInfo::Interruption::none;
    stopRequested.store(false, std::memory_order_relaxed);
    if (status != LUA_OK) return false;
    std::string conversionError;
    result = toDescriptor(lua, -1, conversionError);
    lua_pop(lua, 1);
    if (!result) {
        report(error, ErrorInfo::Stage::run, "the result cannot be given back: " + conversionError);
        return false;
    }
    return true;
}

Script::Script(std::unique_ptr<State> state) : state_(std::move(state)) {}
Script::Script(Script&&) noexcept = default;
Script& Script::operator=(Script&&) noexcept = default;
Script::~Script() = default;

std::optional<Script> Script::load(const std::filesystem::path& path, ErrorInfo* error, LoadLimits limits) {
    namespace fs = std::filesystem;
    auto fail = [error](std::string message) {
        report(error, ErrorInfo::Stage::load, std::move(message));
        return std::nullopt;
    };
    std::error_code code;
    fs::path file = path;
    if (fs::is_directory(path, code)) {
        const std::string extension = path.extension().string();
        if (!equalsNoCase(decodeUtf8Replacing(extension), u".scptd")) {
            return fail(path.string() + " is a folder, not a script file");
        }
        file = path / "main.scpt";
    }
    std::string content;
    if (std::optional<std::string> problem = readScriptFile(file, limits.fileSize, content)) return fail(*problem);

    auto state = std::make_unique<State>();
    state->memoryLimit = limits.memory;
    state->chunkName = "@" + file.string();
    const bool precompiled = content.starts_with(LUA_SIGNATURE);
    if (!precompiled) {
        if (content.starts_with(byteOrderMark)) content.erase(0, byteOrderMark.size());
        if (content.find('\0') != std::string::npos || !isValidUtf8(content)) {
            return fail(file.string() + " is neither Lua source text (UTF-8) nor a precompiled Lua chunk");
        }
    }
    if (!state->create(error)) return std::nullopt;
    if (precompiled) {
        if (luaL_loadbufferx(state->lua, content.data(), content.size(), state->chunkName.c_str(), "b") != LUA_OK) {
            state->report(error, ErrorInfo::Stage::load, errorMessage(state->lua));
            return std::nullopt;
        }
        lua_rawsetp(state->lua, LUA_REGISTRYINDEX, &chunkKey);
        state->compiled = true;
    } else {
        state->source = std::move(content);
    }
    return Script(std::move(state));
}

Script Script::fromSource(std::u16string_view source) {
    auto state = std::make_unique<State>();
    state->chunkName = "=script";
    state->source = encodeUtf8Replacing(source);
    state->create(nullptr);  // a state that could not be made shows as a compile error
    return Script(std::move(state));
}

bool Script::isCompiled() const { return state_->compiled; }

bool Script::compile(ErrorInfo* error) {
    State& state = *state_;
    if (state.compiled) return true;
    if (!state.lua) {
        report(error, ErrorInfo::Stage::compile, "not enough memory for a Lua state");
        return false;
    }
    std::string_view text = *state.source;
    std::string withoutFirstLine;
    if (text.starts_with('#')) {  // a "#!" line, skipped as the lua command does; lines keep their numbers
        withoutFirstLine = text.substr(std::min(text.find('\n'), text.size()));
        text = withoutFirstLine;
    }
    if (luaL_loadbufferx(state.lua, text.data(), text.size(), state.chunkName.c_str(), "t") != LUA_OK) {
        state.report(error, ErrorInfo::Stage::compile, errorMessage(state.lua));
        return false;
    }
    lua_rawsetp(state.lua, LUA_REGISTRYINDEX, &chunkKey);
    state.compiled = true;
    return true;
}

std::optional<std::u16string> Script::source() const {
    if (!state_->source) return std::nullopt;
    return decodeUtf8Replacing(*state_->source);
}

std::optional<Descriptor> Script::execute(ErrorInfo* error) {
    if (!compile(error)) return std::nullopt;
    State& state = *state_;
    lua_rawgetp(state.lua, LUA_REGISTRYINDEX, &chunkKey);
    std::optional<Descriptor> result;
    if (!state.run(0, error, result)) return std::nullopt;
    state.topLevelRan = true;
    return result;
}

std::optional<Descriptor> Script::executeAppleEvent(const Descriptor& event, ErrorInfo* error) {
    if (!event.isAppleEvent() || event.eventClass() != eventClassScript || event.eventID() != eventIDSubroutineCall) {
        report(error, ErrorInfo::Stage::run, "the event is not a subroutine call");
        return std::nullopt;
    }
    const Descriptor* nameDescriptor = event.paramDescriptorForKeyword(keySubroutineName);
    const auto name = nameDescriptor ? nameDescriptor->stringValue() : std::nullopt;
    if (!name) {
        report(error, ErrorInfo::Stage::run, "the event names no handler");
        return std::nullopt;
    }
    if (!compile(error)) return std::nullopt;
    State& state = *state_;
    lua_State* lua = state.lua;
    std::optional<Descriptor> result;
    if (!state.topLevelRan) {
        lua_rawgetp(lua, LUA_REGISTRYINDEX, &chunkKey);
        if (!state.run(0, error, result)) return std::nullopt;
        state.topLevelRan = true;
    }

    // The handler: an exact match, else the lowest of the names equal ignoring case, among the
    // functions the script defined.
    lua_pushnil(lua);  // the handler found so far
    std::u16string chosen;
    bool exact = false;
    lua_pushglobaltable(lua);
    lua_pushnil(lua);
    while (lua_next(lua, -2)) {
        if (!exact && lua_type(lua, -2) == LUA_TSTRING && lua_type(lua, -1) == LUA_TFUNCTION &&
            !isBuiltin(lua, -2, -1)) {
            size_t length = 0;
            const char* key = lua_tolstring(lua, -2, &length);
            std::u16string candidate = decodeUtf8Replacing(std::string_view(key, length));
            const bool isExact = candidate == *name;
            if (isExact || (equalsNoCase(candidate, *name) && (lua_isnil(lua, -4) || candidate < chosen))) {
                exact = isExact;
                chosen = std::move(candidate);
                lua_pushvalue(lua, -1);
                lua_replace(lua, -5);
            }
        }
        lua_pop(lua, 1);
    }
    lua_pop(lua, 1);
    if (lua_isnil(lua, -1)) {
        lua_pop(lua, 1);
        report(error, ErrorInfo::Stage::run, "the script has no handler named " + encodeUtf8Replacing(*name));
        return std::nullopt;
    }

    const Descriptor* direct = event.paramDescriptorForKeyword(keyDirectObject);
    std::span<const Descriptor> arguments;
    if (direct) arguments = direct->isList() ? direct->elements() : std::span<const Descriptor>(direct, 1);
    if (arguments.size() > 1'000'000 || !lua_checkstack(lua, static_cast<int>(arguments.size()) + 2)) {
        lua_pop(lua, 1);
        report(error, ErrorInfo::Stage::run, "too many parameters for the handler");
        return std::nullopt;
    }
    std::string conversionError;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (!pushDescriptor(lua, arguments[i], conversionError)) {
            lua_pop(lua, static_cast<int>(i) + 1);
            state.report(error, ErrorInfo::Stage::run,
                         "the parameter cannot be given to the script: " + conversionError);
            return std::nullopt;
        }
    }
    if (!state.run(static_cast<int>(arguments.size()), error, result)) return std::nullopt;
    return result;
}

void Script::setDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) { state_->deadline = deadline; }

void Script::stop() { state_->stopRequested.store(true, std::memory_order_relaxed); }

}  // namespace halvik::script
