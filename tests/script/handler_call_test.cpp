// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/script/handler_call.h"

#include "script_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace halvik::script {
namespace {

using testing::TempFolder;

// Follows a handler call from its name and parameters to the result. The first test takes apart
// the event that subroutineCallEvent builds; the others call executeFunction on small Lua handlers
// that report what they received, so the parameters can be compared as descriptors. Handler names
// match regardless of case, which is why calls to "Arguments" and "ARGUMENTS" reach a function
// named arguments. A failed call gives no result, and the reason goes into the ErrorInfo if one
// was passed.
Descriptor text(std::u16string s) { return Descriptor::text(std::move(s)); }

// The first handler shows how many parameters arrived, since table.pack records their count; the
// second shows that a record can be read by field name and carries a metatable.
constexpr std::string_view inspector = R"(
function arguments(...) return table.pack(...) end
function fields(v) return {v.name, v.size, getmetatable(v) ~= nil} end
)";

TEST(SubroutineCallEvent, IsBuiltAsTheScriptRuntimeExpects) {
    const Descriptor parameters = Descriptor::list({text(u"p")});
    const Descriptor event = subroutineCallEvent(u"Process Files", parameters);
    EXPECT_EQ(event.descriptorType(), typeAppleEvent);
    EXPECT_EQ(event.eventClass(), fourCharCode("ascr"));
    EXPECT_EQ(event.eventID(), fourCharCode("psbr"));
    EXPECT_EQ(event.returnID(), -1);
    EXPECT_EQ(event.transactionID(), 0);
    EXPECT_EQ(event.target().descriptorType(), fourCharCode("kpid"));
    // The target's data is two 32-bit integers in machine order, so it is compared as raw bytes.
    const uint32_t processID[2] = {0, 2};
    ASSERT_EQ(event.target().data().size(), 8u);
    EXPECT_EQ(std::memcmp(event.target().data().data(), processID, 8), 0);
    ASSERT_NE(event.paramDescriptorForKeyword(fourCharCode("snam")), nullptr);
    EXPECT_EQ(*event.paramDescriptorForKeyword(fourCharCode("snam")), text(u"process files"));
    ASSERT_NE(event.paramDescriptorForKeyword(fourCharCode("----")), nullptr);
    // The event holds the very list that was passed, not a rebuilt equal one.
    EXPECT_TRUE(event.paramDescriptorForKeyword(fourCharCode("----"))->isSameObject(parameters));
    // Lower-casing goes beyond ASCII; folding only A to Z would leave "ÄÖÜ" as it is.
    EXPECT_EQ(subroutineCallEvent(u"ÄÖÜ STRASSE", Descriptor::list())
                  .paramDescriptorForKeyword(keySubroutineName)
                  ->stringValue(),
              u"äöü strasse");
}

TEST(ExecuteFunction, OneParameterIsTheOnlyElementOfTheDirectParameter) {
    TempFolder folder;
    auto script = Script::load(folder.compile("inspector", inspector));
    ASSERT_TRUE(script);
    ErrorInfo error;
    // An array wrapped in one Value stays one parameter: the handler receives a single table, not
    // "a" and "b" separately.
    const auto result = executeFunction(*script, u"Arguments", &error, Value(Array{u"a", u"b"}));
    ASSERT_TRUE(result) << error.message;
    // table.pack adds n = 1: a record with keyword 1 and the named field n.
    const Descriptor* first = result->descriptorForKeyword(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*first, Descriptor::list({text(u"a"), text(u"b")}));

    // The number 12 reaches the handler as text, hence "12" in the expected list.
    const auto record =
        executeFunction(*script, u"fields", &error, Value(Dictionary({{u"name", u"x"}, {u"size", 12}})));
    ASSERT_TRUE(record) << error.message;
    EXPECT_EQ(*record, Descriptor::list({text(u"x"), text(u"12"), Descriptor::boolean(true)}));
}

TEST(ExecuteFunction, ParametersUpToTheFirstAbsentOne) {
    auto script = Script::fromSource(u"function arguments(...) return {...} end");
    struct Row {
        const char* name;
        std::vector<std::optional<Value>> params;
        Descriptor expected;
    };
    // The first absent entry ends the list, so "d" is dropped instead of moving up to fourth
    // place. Null is a value of its own, not an absent entry, and keeps its place in front of the
    // 1.
    const Row rows[] = {
        {"a, b, c", {Value(u"a"), Value(u"b"), Value(u"c")}, Descriptor::list({text(u"a"), text(u"b"), text(u"c")})},
        {"a, b, c, absent, d",
         {Value(u"a"), Value(u"b"), Value(u"c"), std::nullopt, Value(u"d")},
         Descriptor::list({text(u"a"), text(u"b"), text(u"c")})},
        {"absent first", {std::nullopt, Value(u"a")}, Descriptor::list()},
        {"none", {}, Descriptor::list()},
        {"null is a parameter", {Value(Null{}), Value(1)}, Descriptor::list({Descriptor::null(), text(u"1")})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ErrorInfo error;
        EXPECT_EQ(executeFunction(script, u"ARGUMENTS", &error, row.params), row.expected) << error.message;
    }
}

TEST(ExecuteFunction, TenThousandDeepParameter) {
    // The loop follows whichever link a level has, the field inner or element 1. The handler
    // returns two values, and only the first, the count, becomes the result.
    auto script = Script::fromSource(
        u"function depth(v) local d = 0 while type(v) == 'table' do v = v.inner or v[1] d = d + 1 end return d, v end");
    Value deep(u"core");
    for (int i = 0; i < 10'000; ++i) {
        // Even passes wrap in a dictionary and odd ones in an array, so both containers are nested
        // 5,000 times.
        deep = (i % 2) ? Value(Array{std::move(deep)}) : Value(Dictionary({{u"inner", std::move(deep)}}));
    }
    ErrorInfo error;
    EXPECT_EQ(executeFunction(script, u"depth", &error, deep), Descriptor::integer(10'000)) << error.message;
}

TEST(ExecuteFunction, WithoutANameFails) {
    auto script = Script::fromSource(u"function f() return 1 end");
    ErrorInfo error;
    EXPECT_EQ(executeFunction(script, std::nullopt, &error, Value(1)), std::nullopt);
    EXPECT_EQ(error.message, "no handler name was given");
    // The error pointer is optional; a failure then shows only as the absent result.
    EXPECT_EQ(executeFunction(script, std::nullopt, nullptr, Value(1)), std::nullopt);  // no error slot
    EXPECT_EQ(executeFunction(script, u"missing", nullptr, Value(1)), std::nullopt);
}

}  // namespace
}  // namespace halvik::script
