// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/script/script.h"

#include "halvik/script/handler_call.h"
#include "script_test_support.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace halvik::script {
namespace {

using ::testing::HasSubstr;
using testing::TempFolder;

constexpr std::string_view handlers = R"(-- handlers of the tests
runs = (runs or 0) + 1
calls = 0

function Add(a, b) calls = calls + 1 return tonumber(a) + tonumber(b) end
function ProcessFiles(list) return #list end
_G["process files"] = function() return "spaced" end
function foo() return "lower" end
function FOO() return "upper" end
function count() calls = calls + 1 return calls end
function topLevelRuns() return runs end
function fail()
  error("boom")
end
function cyclic() local t = {} t.self = t return t end
function giveFunction() return print end
function nothing() end
function depth(v) local d = 0 while type(v) == "table" do v = v[1] d = d + 1 end return d end
function echo(...) return {...} end
function callExit() os.exit(3) end
function failWithTable() error({code = 1}) end
function failWithBadToString() error(setmetatable({}, {__tostring = function() error("again") end})) end
function failWithToString() error(setmetatable({}, {__tostring = function() return "described" end})) end
function exitIsGone() return os.exit == nil end
function spin() while true do end end
function tostring() return "own" end
function spinSwallowing() while true do pcall(function() while true do end end) end end
function spinInCoroutine()
  while true do coroutine.resume(coroutine.create(function() while true do end end)) end
end
function Bar() return "Bar" end
function BAR() return "BAR" end
function bAR() return "bAR" end
return "top level"
)";

// Packs the parameters, in order, into the list of a subroutine call event and sends it. Gives the
// handler's result, or no value if the call failed; the error slot may stay null.
std::optional<Descriptor> call(Script& script, std::u16string_view name, std::vector<Descriptor> parameters,
                               ErrorInfo* error = nullptr) {
    return script.executeAppleEvent(subroutineCallEvent(name, Descriptor::list(std::move(parameters))), error);
}

Descriptor text(std::u16string s) { return Descriptor::text(std::move(s)); }

TEST(Script, SourceFileIsCompiledOnRequest) {
    TempFolder folder;
    const auto file = folder.write("handlers.scpt", handlers);
    ErrorInfo error;
    auto script = Script::load(file, &error);
    ASSERT_TRUE(script) << error.message;
    EXPECT_FALSE(script->isCompiled());
    EXPECT_EQ(script->source(), std::u16string(handlers.begin(), handlers.end()));
    EXPECT_TRUE(script->compile(&error)) << error.message;
    EXPECT_TRUE(script->isCompiled());
    EXPECT_EQ(script->execute(&error), text(u"top level"));
}

// A chunk needs no compile step, so isCompiled holds right after load. Even with debug information
// it does not give the text back.
TEST(Script, PrecompiledFileIsCompiledAndHasNoSource) {
    TempFolder folder;
    for (bool stripped : {false, true}) {
        SCOPED_TRACE(stripped ? "stripped" : "with debug information");
        const auto file = folder.compile(stripped ? "stripped" : "handlers", handlers, stripped);
        ErrorInfo error;
        auto script = Script::load(file, &error);
        ASSERT_TRUE(script) << error.message;
        EXPECT_TRUE(script->isCompiled());
        EXPECT_EQ(script->source(), std::nullopt);
        // The name add reaches Add through the match that ignores case. tonumber turns "2" and
        // "40" into Lua integers, so the sum is an integer descriptor and not a real.
        EXPECT_EQ(call(*script, u"add", {text(u"2"), text(u"40")}, &error), Descriptor::integer(42)) << error.message;
    }
}

// The Lua state outlives a run, so the global n counts on: nil becomes 1, then 1 becomes 2. Of the
// two values returned, the first is the result.
TEST(Script, ExecuteRunsTheTopLevelEachTime) {
    auto script = Script::fromSource(u"n = (n or 0) + 1 return n, 'second result'");
    EXPECT_FALSE(script.isCompiled());
    EXPECT_EQ(script.execute(), Descriptor::integer(1));
    EXPECT_EQ(script.execute(), Descriptor::integer(2));
    // No return value is a success with the null descriptor, unlike the empty optional of a failed
    // run.
    EXPECT_EQ(Script::fromSource(u"local x = 1").execute(), Descriptor::null());
    EXPECT_EQ(Script::fromSource(u"return 'ünï' .. 'cödé'").execute(), text(u"ünïcödé"));
}

TEST(Script, BadFilesDoNotLoad) {
    TempFolder folder;
    // A good chunk is the raw material: one copy gets another version byte, another is cut in
    // half.
    const auto chunk = folder.read(folder.compile("good", "return 1"));
    std::string otherVersion = chunk;
    otherVersion[4] = '\x53';  // the version byte after the signature
    struct Row {
        const char* name;
        std::filesystem::path path;
        const char* message;
        LoadLimits limits{};
    };
    // clang-format off
    const Row rows[] = {
        {"missing file", folder.path() / "missing.scpt", "No such file or directory"},
        {"folder", folder.path(), "is a folder, not a script file"},
        {"bundle without main.scpt", folder.path() / "empty.scptd", "main.scpt"},
        {"device", "/dev/null", "is not a regular file"},
        {"binary file", folder.write("binary.scpt", std::string("\x7f" "ELF\x02\x01\x01\x00\xff\xfe", 10)),
         "is neither Lua source text (UTF-8) nor a precompiled Lua chunk"},
        {"invalid UTF-8", folder.write("latin1.scpt", "return '\xe9t\xe9'"), "is neither Lua source text"},
        {"chunk for another Lua version", folder.write("other.scpt", otherVersion), "version mismatch"},
        {"truncated chunk", folder.write("truncated.scpt", chunk.substr(0, chunk.size() / 2)), "truncated"},
        {"signature only", folder.write("signature.scpt", "\x1bLua"), "truncated"},
        // Opening a FIFO to read would wait for a writer for ever.
        {"FIFO", folder.path() / "fifo.scpt", "is not a regular file"},
        {"larger than the limit", folder.write("large.scpt", "return 1 --" + std::string(100, 'x')),
         "is larger than the 100 bytes a script may have", {.fileSize = 100}},
    };
    // clang-format on
    ASSERT_EQ(::mkfifo((folder.path() / "fifo.scpt").c_str(), 0600), 0);
    // The table rows merely hold paths, so the FIFO and this folder have to exist before the loop.
    // The bundle stays empty, and the message has to name the main.scpt it lacks.
    std::filesystem::create_directory(folder.path() / "empty.scptd");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ErrorInfo error;
        EXPECT_EQ(Script::load(row.path, &error, row.limits), std::nullopt);
        EXPECT_EQ(error.stage, ErrorInfo::Stage::load);
        EXPECT_THAT(error.message, HasSubstr(row.message));
        EXPECT_EQ(Script::load(row.path, nullptr, row.limits), std::nullopt);  // without an error slot
    }
}

// A file of exactly the size limit loads, whatever its form; one byte more does not.
TEST(Script, FileOfTheSizeLimitLoads) {
    TempFolder folder;
    // "return 1 --" has 11 bytes, so 89 more make exactly 100; the tail is a Lua comment and
    // leaves the result at 1. Cut to 97 bytes, the source leaves room for the three bytes of a
    // byte-order mark.
    const std::string source = "return 1 --" + std::string(89, 'x');
    const auto chunk = folder.compile("chunk", "return 1");
    struct Row {
        const char* name;
        std::filesystem::path path;
        uint64_t limit;
        bool loads;
    };
    // The bundle row passes the folder that holds main.scpt, so the limit is applied to the script
    // inside. The chunk's size is up to luac, so that row takes the file's own size as its limit.
    const Row rows[] = {
        {"source text", folder.write("exact.scpt", source), 100, true},
        {"source text with a byte-order mark", folder.write("bom.scpt", "\xEF\xBB\xBF" + source.substr(0, 97)), 100,
         true},
        {"a bundle's main script", folder.write("Tool.scptd/main.scpt", source).parent_path(), 100, true},
        {"a precompiled chunk", chunk, std::filesystem::file_size(chunk), true},
        {"one byte more", folder.write("over.scpt", source + " "), 100, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ErrorInfo error;
        auto script = Script::load(row.path, &error, {.fileSize = row.limit});
        EXPECT_EQ(script.has_value(), row.loads) << error.message;
        if (script) {
            EXPECT_EQ(script->execute(&error), Descriptor::integer(1)) << error.message;
        } else if (!row.loads) {
            EXPECT_THAT(error.message, HasSubstr("is larger than the 100 bytes a script may have"));
        }
    }
}

TEST(Script, SyntaxErrorFailsToCompileWithItsLine) {
    TempFolder folder;
    auto script = Script::load(folder.write("syntax.scpt", "local a = 1\nlocal b = = 2\n"));
    ASSERT_TRUE(script);
    ErrorInfo error;
    EXPECT_FALSE(script->compile(&error));
    EXPECT_FALSE(script->isCompiled());
    EXPECT_EQ(error.stage, ErrorInfo::Stage::compile);
    EXPECT_EQ(error.line, 2);
    EXPECT_THAT(error.message, HasSubstr("syntax.scpt:2:"));
    EXPECT_EQ(script->execute(&error), std::nullopt);
    EXPECT_EQ(error.stage, ErrorInfo::Stage::compile);
}

// luaL_loadfile skips a byte-order mark and a first line that starts with #, but Lua's loaders for
// text in memory do not, so these forms are tested on their own.
TEST(Script, SourceFormsTheLuaCommandAccepts) {
    TempFolder folder;
    const struct {
        const char* name;
        const char* content;
    } rows[] = {
        {"byte-order mark", "\xEF\xBB\xBFreturn 'bom'"},
        {"#! line", "#!/usr/bin/lua5.4\nreturn 'shebang'"},
        {"empty file", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto script = Script::load(folder.write("s.scpt", row.content));
        ASSERT_TRUE(script);
        ErrorInfo error;
        EXPECT_TRUE(script->execute(&error)) << error.message;
    }
    auto shebang = Script::load(folder.write("line.scpt", "#!/usr/bin/lua5.4\n\nerror('x')"));
    ErrorInfo error;
    EXPECT_FALSE(shebang->execute(&error));
    EXPECT_EQ(error.line, 3);  // lines keep their numbers
}

// The extension is in capitals here, so a bundle has to be recognized whatever the case of .scptd.
TEST(Script, BundleRunsItsMainScript) {
    TempFolder folder;
    folder.write("Tool.SCPTD/main.scpt", "function hello() return 'from bundle' end");
    auto script = Script::load(folder.path() / "Tool.SCPTD");
    ASSERT_TRUE(script);
    EXPECT_EQ(call(*script, u"hello", {}), text(u"from bundle"));
}

TEST(Script, HandlerCalls) {
    TempFolder folder;
    auto script = Script::load(folder.compile("handlers", handlers));
    ASSERT_TRUE(script);
    struct Row {
        const char* name;
        std::u16string handler;
        std::vector<Descriptor> parameters;
        Descriptor expected;
    };
    // bar has no exact match, so Bar, BAR and bAR compete. Capitals sort before small letters in
    // ASCII, which makes BAR the lowest and the choice independent of Lua's table order. In the
    // echo row the null has to keep its place so that 3 stays third. tostring is found because the
    // script's own definition replaced the runtime's.
    const Row rows[] = {
        {"case-insensitive name",
         u"processfiles",
         {Descriptor::list({text(u"a"), text(u"b")})},
         Descriptor::integer(2)},
        {"name with a space", u"Process Files", {}, text(u"spaced")},
        {"exact match first", u"foo", {}, text(u"lower")},
        {"the name is lower-cased, so foo wins over FOO", u"FOO", {}, text(u"lower")},
        {"without an exact match, the lowest of the names equal but for case", u"bar", {}, text(u"BAR")},
        {"no result: null", u"nothing", {}, Descriptor::null()},
        {"parameters in order",
         u"echo",
         {text(u"a"), Descriptor::null(), Descriptor::integer(3)},
         Descriptor::list({text(u"a"), Descriptor::null(), Descriptor::integer(3)})},
        {"os.exit is removed", u"exitIsGone", {}, Descriptor::boolean(true)},
        {"a runtime name the script defined itself", u"tostring", {}, text(u"own")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ErrorInfo error;
        EXPECT_EQ(script->executeAppleEvent(subroutineCallEvent(row.handler, Descriptor::list(row.parameters)), &error),
                  row.expected)
            << error.message;
    }
}

// The first call runs the top level to define the handlers; later calls reuse the state. A second
// run would set calls back to 0, so count would give 1 again, and runs would show 2.
TEST(Script, TopLevelRunsOnceAndStateStays) {
    auto script = Script::fromSource(std::u16string(handlers.begin(), handlers.end()));
    EXPECT_EQ(call(script, u"count", {}), Descriptor::integer(1));
    EXPECT_EQ(call(script, u"count", {}), Descriptor::integer(2));
    EXPECT_EQ(call(script, u"topLevelRuns", {}), Descriptor::integer(1));
}

// One script takes the failing calls in turn, and the good call at the end shows that its state
// survived them. Events that reach no handler report the run stage too.
TEST(Script, FailingHandlerCalls) {
    TempFolder folder;
    auto script = Script::load(folder.write("handlers.scpt", handlers));
    ASSERT_TRUE(script);
    struct Row {
        const char* name;
        Descriptor event;
        const char* message;
        // Empty when the message has no script position: Lua's error() puts file and line before a
        // string but leaves other error objects alone.
        std::optional<int> line;
    };
    // The table row matches just the start of the text, because the address varies. The script
    // replaces the global tostring with one that returns "own", so these texts show that error
    // objects are not described through it. Where __tostring itself raises, the message falls back
    // to naming the type.
    const Row rows[] = {
        {"no such handler",
         subroutineCallEvent(u"missing", Descriptor::list()),
         "the script has no handler named missing",
         {}},
        {"handler raises", subroutineCallEvent(u"fail", Descriptor::list()), "handlers.scpt:13: boom", 13},
        {"os.exit", subroutineCallEvent(u"callExit", Descriptor::list()), "attempt to call a nil value (field 'exit')",
         20},
        {"error object without text", subroutineCallEvent(u"failWithTable", Descriptor::list()), "table: 0x", {}},
        {"error object whose text fails",
         subroutineCallEvent(u"failWithBadToString", Descriptor::list()),
         "(error object is a table value)",
         {}},
        {"error object with text", subroutineCallEvent(u"failWithToString", Descriptor::list()), "described", {}},
        {"cyclic result",
         subroutineCallEvent(u"cyclic", Descriptor::list()),
         "the result cannot be given back: a table that contains itself cannot be converted to a descriptor",
         {}},
        {"function result",
         subroutineCallEvent(u"giveFunction", Descriptor::list()),
         "the result cannot be given back: a function cannot be converted to a descriptor",
         {}},
        {"not a subroutine call",
         Descriptor::appleEvent(eventClassScript, fourCharCode("abcd"), {}, -1, 0),
         "the event is not a subroutine call",
         {}},
        {"not an event", Descriptor::list(), "the event is not a subroutine call", {}},
        {"no name", subroutineCallEvent(std::nullopt, Descriptor::list()), "the event names no handler", {}},
        {"a function of the runtime",
         subroutineCallEvent(u"print", Descriptor::list()),
         "the script has no handler named print",
         {}},
        {"another one, in capitals",
         subroutineCallEvent(u"ERROR", Descriptor::list()),
         "the script has no handler named error",
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ErrorInfo error;
        EXPECT_EQ(script->executeAppleEvent(row.event, &error), std::nullopt);
        EXPECT_EQ(error.stage, ErrorInfo::Stage::run);
        EXPECT_THAT(error.message, HasSubstr(row.message));
        EXPECT_EQ(error.line, row.line);
    }
    EXPECT_EQ(call(*script, u"add", {text(u"1"), text(u"2")}), Descriptor::integer(3));  // still usable
}

TEST(Script, TenThousandDeepParameter) {
    auto script = Script::fromSource(std::u16string(handlers.begin(), handlers.end()));
    Descriptor deep = text(u"core");
    // Each round adds one list around the text, and depth() counts one for each v[1] step, hence
    // 10,000.
    for (int i = 0; i < 10'000; ++i) deep = Descriptor::list({std::move(deep)});
    ErrorInfo error;
    EXPECT_EQ(call(script, u"depth", {deep}, &error), Descriptor::integer(10'000)) << error.message;
    // echo gathers its parameters in a table, so the result has one more list around it.
    EXPECT_EQ(call(script, u"echo", {deep}, &error), Descriptor::list({deep})) << error.message;
}

// The greedy handlers reach the limit in different ways: huge asks for 1e9 bytes in one piece,
// while many adds up small tables until no more fit into the 16,777,216 bytes allowed.
TEST(Script, MemoryLimitFailsTheRunAndTheStateServesOn) {
    TempFolder folder;
    const auto file = folder.write("greedy.scpt", "function huge() return #string.rep('x', 1e9) end\n"
                                                  "function many() local t = {} for i = 1, 1e9 do t[i] = {i} end end\n"
                                                  "function small() return #string.rep('x', 1000) end\n"
                                                  "function fails() error('plain') end\n");
    auto script = Script::load(file, nullptr, {.memory = 16 << 20});
    ASSERT_TRUE(script);
    for (const char16_t* handler : {u"huge", u"many"}) {
        SCOPED_TRACE(::testing::PrintToString(std::u16string(handler)));
        ErrorInfo error;
        EXPECT_EQ(call(*script, handler, {}, &error), std::nullopt);
        EXPECT_THAT(error.message, HasSubstr("not enough memory"));
        EXPECT_EQ(error.interruption, ErrorInfo::Interruption::memoryLimit);
    }
    // What many had built is garbage once its run has failed, so it must not keep later calls from
    // getting memory.
    EXPECT_EQ(call(*script, u"small", {}), Descriptor::integer(1000));
    // A refusal belongs to the run it happened in: a later failure is an ordinary one.
    ErrorInfo later;
    EXPECT_EQ(call(*script, u"fails", {}, &later), std::nullopt);
    EXPECT_EQ(later.interruption, ErrorInfo::Interruption::none);
}

// One raised error ends spin. pcall and coroutine.resume turn an error into a return value, so in
// the other two handlers the outer loop would start again; the error has to come back until the
// run is over.
TEST(Script, DeadlineStopsARunawayScript) {
    auto script = Script::fromSource(std::u16string(handlers.begin(), handlers.end()));
    for (const char16_t* handler : {u"spin", u"spinSwallowing", u"spinInCoroutine"}) {
        SCOPED_TRACE(::testing::PrintToString(std::u16string(handler)));
        // A deadline is a point in time, not a span, so each round sets a new one. In the first
        // round the 50 ms also cover compiling and the top level.
        script.setDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
        ErrorInfo error;
        EXPECT_EQ(call(script, handler, {}, &error), std::nullopt);
        EXPECT_THAT(error.message, HasSubstr("script ran out of time"));
        EXPECT_EQ(error.interruption, ErrorInfo::Interruption::deadline);
    }
    script.setDeadline(std::nullopt);
    EXPECT_EQ(call(script, u"add", {text(u"1"), text(u"1")}), Descriptor::integer(2));
}

TEST(Script, StopFromAnotherThread) {
    auto script = Script::fromSource(std::u16string(handlers.begin(), handlers.end()));
    ErrorInfo error;
    // The pause gives the call below time to enter its loop before the stop arrives. The lambda
    // refers to script, which outlives the thread thanks to the join.
    std::thread stopper([&script] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        script.stop();
    });
    EXPECT_EQ(call(script, u"spinSwallowing", {}, &error), std::nullopt);
    // Destroying a joinable std::thread ends the program, so nothing between its creation and this
    // line may return early, as a failed ASSERT would.
    stopper.join();
    EXPECT_THAT(error.message, HasSubstr("script was stopped"));
    EXPECT_EQ(error.interruption, ErrorInfo::Interruption::stopRequest);
    EXPECT_EQ(call(script, u"add", {text(u"1"), text(u"1")}), Descriptor::integer(2));  // the stop is over
}

}  // namespace
}  // namespace halvik::script
