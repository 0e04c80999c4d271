// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Handler calls with a 1,000-element list parameter (both conversions included) beside the same
// call made directly with the Lua C API, and the conversion of nested parameters of growing size.
#include "halvik/script/conversion.h"
#include "halvik/script/handler_call.h"
#include "halvik/script/lua_mapping.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace halvik::script;

constexpr const char* handlers = R"(
function count(list) return #list end
function echo(list) return list end
)";

std::u16string itemText(int64_t i) {
    const std::string s = "item " + std::to_string(i);
    return {s.begin(), s.end()};
}

Value listOfTexts(int64_t count) {
    Array array;
    array.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) array.emplace_back(itemText(i));
    return Value(std::move(array));
}

// A luac5.4-compiled script of the handlers above, loaded from a file.
Script compiledScript() {
    const auto folder = std::filesystem::temp_directory_path();
    const auto source = folder / "halvik-bench-handlers.lua";
    const auto chunk = folder / "halvik-bench-handlers.scpt";
    std::ofstream(source) << handlers;
    const std::string command = "luac5.4 -o '" + chunk.string() + "' '" + source.string() + "'";
    if (std::system(command.c_str()) != 0) std::abort();
    auto script = Script::load(chunk);
    if (!script || !script->isCompiled()) std::abort();
    std::filesystem::remove(source);
    std::filesystem::remove(chunk);
    return std::move(*script);
}

void handlerCall(benchmark::State& state, const char16_t* handler) {
    Script script = compiledScript();
    const Value parameter = listOfTexts(state.range(0));
    for (auto _ : state) {
        ErrorInfo error;
        auto result = executeFunction(script, handler, &error, parameter);
        if (!result) state.SkipWithError(error.message.c_str());
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_HandlerCall_Count(benchmark::State& state) { handlerCall(state, u"Count"); }
void BM_HandlerCall_Echo(benchmark::State& state) { handlerCall(state, u"Echo"); }
BENCHMARK(BM_HandlerCall_Count)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HandlerCall_Echo)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Peer: the same call with the Lua C API, the table built straight from UTF-8 strings; the floor
// any bridge has to pay for building the parameter in Lua.
void BM_LuaCApiCall_Count(benchmark::State& state) {
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    luaL_dostring(lua, handlers);
    std::vector<std::string> items;
    for (int64_t i = 0; i < state.range(0); ++i) items.push_back("item " + std::to_string(i));
    for (auto _ : state) {
        lua_getglobal(lua, "count");
        lua_createtable(lua, static_cast<int>(items.size()), 0);
        for (size_t i = 0; i < items.size(); ++i) {
            lua_pushlstring(lua, items[i].data(), items[i].size());
            lua_rawseti(lua, -2, static_cast<lua_Integer>(i + 1));
        }
        lua_call(lua, 1, 1);
        benchmark::DoNotOptimize(lua_tointeger(lua, -1));
        lua_pop(lua, 1);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    lua_close(lua);
}
BENCHMARK(BM_LuaCApiCall_Count)->Arg(1000)->Unit(benchmark::kMicrosecond);

// A parameter of about n values: a list of dictionaries, each with a text, a number, a date and
// a short list.
Value nestedParameter(int64_t n) {
    Array records;
    for (int64_t i = 0; i < n / 8; ++i) {
        records.emplace_back(Dictionary({{u"name", itemText(i)},
                                         {u"size", i},
                                         {u"when", Date{static_cast<double>(i)}},
                                         {u"tags", Array{u"a", u"b"}}}));
    }
    return Value(std::move(records));
}

void BM_AppleEventDescriptor_Nested(benchmark::State& state) {
    const Value parameter = nestedParameter(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(appleEventDescriptor(parameter));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_AppleEventDescriptor_Nested)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN);

// n levels deep: a list in a list in a list ...
void BM_AppleEventDescriptor_Deep(benchmark::State& state) {
    Value parameter(u"core");
    for (int64_t i = 0; i < state.range(0); ++i) parameter = Value(Array{parameter});
    for (auto _ : state) benchmark::DoNotOptimize(appleEventDescriptor(parameter));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_AppleEventDescriptor_Deep)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN);

// The same nested parameter into Lua and back: the work a handler that returns its parameter adds.
void BM_LuaRoundTrip_Nested(benchmark::State& state) {
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    openDescriptorLibrary(lua);
    const Descriptor parameter = appleEventDescriptor(nestedParameter(state.range(0)));
    std::string error;
    for (auto _ : state) {
        pushDescriptor(lua, parameter, error);
        benchmark::DoNotOptimize(toDescriptor(lua, -1, error));
        lua_pop(lua, 1);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
    lua_close(lua);
}
BENCHMARK(BM_LuaRoundTrip_Nested)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
