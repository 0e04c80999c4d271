// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/script/lua_mapping.h"
#include "script_test_support.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <memory>

namespace halvik::script {
namespace {

// Pins down how descriptors and Lua values map onto each other, in both directions. LuaState opens
// an interpreter with the descriptor library: holds pushes a descriptor as the global v and
// evaluates a Lua condition on it, while convert evaluates an expression and turns its value into
// a descriptor. Both put the Lua stack back to the height they found, which matters because one
// state serves all rows of a test and a leftover slot would carry over into the next row. Further
// tests cover round trips, values that have no descriptor, and very deep nesting.
Descriptor text(std::u16string s) { return Descriptor::text(std::move(s)); }

Descriptor record(std::vector<Descriptor::Field> fields) { return Descriptor::record(std::move(fields)); }

// A Lua state with the standard libraries and the descriptor library.
class LuaState {
public:
    LuaState() : state_(luaL_newstate(), &lua_close) {
        luaL_openlibs(state_.get());
        openDescriptorLibrary(state_.get());
    }
    lua_State* get() const { return state_.get(); }

    // Runs `chunk` and leaves its one result on the stack.
    void eval(const std::string& chunk) const {
        // ASSERT_EQ compiles here only because eval returns void, and it leaves eval, not the
        // calling test. After a failure the error message sits on the stack where the result would
        // be, so a caller's single pop still balances.
        ASSERT_EQ(luaL_loadstring(get(), chunk.c_str()), LUA_OK) << lua_tostring(get(), -1);
        // Asking for exactly one result makes Lua fill in nil or drop extras, so there is one slot
        // to pop whatever the chunk returns.
        ASSERT_EQ(lua_pcall(get(), 0, 1, 0), LUA_OK) << lua_tostring(get(), -1);
    }

    // The descriptor of the value `expression` gives, or the conversion error.
    std::optional<Descriptor> convert(const std::string& expression, std::string& error) const {
        eval("return " + expression);
        // The conversion reads the value in place without removing it, so the pop has to follow
        // here.
        auto result = toDescriptor(get(), -1, error);
        lua_pop(get(), 1);
        return result;
    }

    // Pushes the descriptor as the global `v` and evaluates `check` (a Lua boolean expression).
    bool holds(const Descriptor& descriptor, const std::string& check) const {
        std::string error;
        EXPECT_TRUE(pushDescriptor(get(), descriptor, error)) << error;
        // Setting the global also pops the value, so only the result of the check is left to clean
        // up.
        lua_setglobal(get(), "v");
        eval("return " + check);
        // Lua counts only nil and false as false. A check that yields 0 or an empty string would
        // pass, so it has to be a real comparison.
        const bool result = lua_toboolean(get(), -1);
        lua_pop(get(), 1);
        return result;
    }

private:
    // The deleter is a function pointer, so the constructor has to supply it along with the state.
    std::unique_ptr<lua_State, decltype(&lua_close)> state_;
};

// Uses the number's own bytes in machine order, with the size taken from the template argument.
// That is why the rows spell it out: a plain -3 would be deduced as int and give four bytes where
// typeSInt16 needs two.
template <class Number>
Descriptor typed(FourCharCode type, Number number) {
    return Descriptor::withBytes(type, &number, sizeof number);
}

// An empty list and an empty record both become empty tables, and only the metatable tells them
// apart. The keyUserFields list alternates names and values and unfolds into string keys, while
// other keywords stay integer keys, so "keyw" is read as v[0x6B657977]. Data that does not fit its
// type, such as three bytes for a 64-bit integer, comes through as a table with type and data
// instead of failing.
TEST(DescriptorToLua, EachKindHasItsLuaForm) {
    struct Row {
        const char* check;  // about `v`
        Descriptor descriptor;
    };
    // Dates count seconds from the start of 1904. 3061152000 is 35430 days of 86400 seconds: 97
    // years of 365 days plus 25 leap days, which gives 1 January 2001. Negative counts run
    // backwards, so -1 is the last second of 1903 and the day has to be rounded down, not towards
    // zero.
    const Row rows[] = {
        {"v == 'héllo €'", text(u"héllo €")},
        {"v == ''", text(u"")},
        {"v == '\\u{FFFD}x'", text(std::u16string{0xD800, u'x'})},  // lone surrogate
        {"v == null and tostring(v) == 'null' and type(v) == 'userdata'", Descriptor::null()},
        {"#v == 3 and v[1] == 'a' and v[2] == null and v[3][1] == 'b'",
         Descriptor::list({text(u"a"), Descriptor::null(), Descriptor::list({text(u"b")})})},
        {"next(v) == nil and getmetatable(v) == nil", Descriptor::list()},
        {"v.name == 'x' and v.size == '12' and v[0x6B657977] == 'k'",
         record({{fourCharCode("keyw"), text(u"k")},
                 {keyUserFields, Descriptor::list({text(u"name"), text(u"x"), text(u"size"), text(u"12")})}})},
        {"next(v) == nil and getmetatable(v) ~= nil", Descriptor::record()},
        {"v.year == 1904 and v.month == 1 and v.day == 1 and v.hour == 0 and v.min == 0 and v.sec == 0",
         Descriptor::longDateTime(0)},
        {"v.year == 2001 and v.month == 1 and v.day == 1", Descriptor::longDateTime(3061152000)},
        {"v.year == 1903 and v.month == 12 and v.day == 31 and v.hour == 23 and v.min == 59 and v.sec == 59",
         Descriptor::longDateTime(-1)},
        {"v.year == 2024 and v.month == 2 and v.day == 29 and v.hour == 12 and v.min == 30 and v.sec == 15",
         Descriptor::longDateTime(3792054615)},
        // Whole days before 1904, where a division rounds down only when it leaves a remainder.
        {"v.year == 1903 and v.month == 12 and v.day == 31 and v.hour == 0 and v.min == 0 and v.sec == 0",
         Descriptor::longDateTime(-86400)},
        {"v.year == 1903 and v.month == 12 and v.day == 30 and v.hour == 23 and v.min == 59 and v.sec == 59",
         Descriptor::longDateTime(-86401)},
        {"v.year == -400 and v.month == 3 and v.day == 1 and v.hour == 0", Descriptor::longDateTime(-72701971200)},
        {"math.type(v) == 'integer' and v == -5", Descriptor::integer(-5)},
        {"math.type(v) == 'integer' and v == 70000", typed<int32_t>(typeSInt32, 70000)},
        {"math.type(v) == 'integer' and v == -3", typed<int16_t>(typeSInt16, -3)},
        {"math.type(v) == 'float' and v == 0.25", Descriptor::real(0.25)},
        {"math.type(v) == 'float' and v == 0.5", typed<float>(typeIEEE32BitFloatingPoint, 0.5f)},
        {"v == true", Descriptor::boolean(true)},
        {"v == false", Descriptor::boolean(false)},
        {"v == true", Descriptor::withBytes(typeTrue, nullptr, 0)},
        {"v == false", Descriptor::withBytes(typeFalse, nullptr, 0)},
        {"v.type == 'abcd' and v.data == '\\1\\2'", Descriptor::withBytes(fourCharCode("abcd"), "\x01\x02", 2)},
        {"v.type == 'comp' and v.data == 'xyz'", Descriptor::withBytes(typeSInt64, "xyz", 3)},  // wrong size
        {"v.type == 'aevt'", Descriptor::appleEvent(1, 2, {}, -1, 0)},
    };
    LuaState lua;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.check);
        EXPECT_TRUE(lua.holds(row.descriptor, row.check));
    }
}

// A table whose keys run from 1 without a gap becomes a list, as does an empty one. A gap, a
// string key or the mark set by descriptor.record makes it a record, so {[1] = 'a', [3] = 'c'}
// keeps 1 and 3 as keywords.
TEST(LuaToDescriptor, EachLuaValueHasItsDescriptor) {
    struct Row {
        const char* expression;
        Descriptor expected;
    };
    // Lua visits table keys in no fixed order, yet the expected record has 7 before "abcd" and the
    // name a before b. The string keys are gathered under keyUserFields, whose code is 0x75737266,
    // so they displace a value stored under that number directly. Date fields outside their usual
    // range carry over: month 13 of 2000 is January 2001, and month 0 of 1904 is December 1903, 31
    // days before the start. An omitted hour means midnight, unlike os.time, which takes noon.
    const Row rows[] = {
        {"'héllo'", text(u"héllo")},
        {"'\\xff'", text(u"\uFFFD")},  // invalid UTF-8
        {"nil", Descriptor::null()},
        {"null", Descriptor::null()},
        {"42", Descriptor::integer(42)},
        {"1.5", Descriptor::real(1.5)},
        {"true", Descriptor::boolean(true)},
        {"{}", Descriptor::list()},
        {"{'a', {'b'}, null}", Descriptor::list({text(u"a"), Descriptor::list({text(u"b")}), Descriptor::null()})},
        {"descriptor.record{}", Descriptor::record()},
        {"descriptor.record{'a'}", record({{1, text(u"a")}})},
        {"{b = 1, a = 2, [0x61626364] = 'k', [7] = 'seven'}",
         record({{7, text(u"seven")},
                 {fourCharCode("abcd"), text(u"k")},
                 {keyUserFields,
                  Descriptor::list({text(u"a"), Descriptor::integer(2), text(u"b"), Descriptor::integer(1)})}})},
        {"{[1] = 'a', [3] = 'c'}", record({{1, text(u"a")}, {3, text(u"c")}})},  // not a sequence
        {"{[0xFFFFFFFF] = 'k'}", record({{0xFFFFFFFF, text(u"k")}})},            // the ends of the keyword range
        {"{[0] = 'z'}", record({{0, text(u"z")}})},
        {"{[0x75737266] = 'replaced', x = 1}",
         record({{keyUserFields, Descriptor::list({text(u"x"), Descriptor::integer(1)})}})},
        {"descriptor.date{year = 2001, month = 1, day = 1}", Descriptor::longDateTime(3061152000)},
        {"descriptor.date{year = 2000, month = 13, day = 1, hour = 0, min = 0, sec = 0}",
         Descriptor::longDateTime(3061152000)},
        {"descriptor.date{year = 1904, month = 1, day = 1, sec = -1}", Descriptor::longDateTime(-1)},
        {"descriptor.date{year = 1903, month = 12, day = 31}", Descriptor::longDateTime(-86400)},
        {"descriptor.date{year = -400, month = 3, day = 1}", Descriptor::longDateTime(-72701971200)},
        {"descriptor.date{year = 1904, month = 0, day = 1}", Descriptor::longDateTime(-31 * 86400)},
        {"descriptor.bytes('abcd', '\\0\\1')", Descriptor::withBytes(fourCharCode("abcd"), "\x00\x01", 2)},
    };
    LuaState lua;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expression);
        std::string error;
        const auto descriptor = lua.convert(row.expression, error);
        // Stops the test at the first row without a descriptor, since the next line dereferences
        // it.
        ASSERT_TRUE(descriptor) << error;
        EXPECT_EQ(*descriptor, row.expected);
        EXPECT_EQ(lua_gettop(lua.get()), 0);
    }
}

TEST(LuaToDescriptor, RoundTripGivesAnEqualDescriptor) {
    // Chosen for differences that plain Lua tables would lose: an empty list against an empty
    // record, null inside a list, and keywords 1 and 2, which look like a sequence unless the
    // table is marked as a record. The date does not fit in 32 bits, and the explicit length 8
    // keeps the zero bytes that would end a C string.
    const Descriptor rows[] = {
        text(u"ünïcödé 🙂"),
        Descriptor::null(),
        Descriptor::list(),
        Descriptor::record(),
        Descriptor::list({text(u"a"), Descriptor::list(), Descriptor::record(), Descriptor::null()}),
        record({{1, text(u"one")}, {2, text(u"two")}}),  // keyword fields numbered like a sequence
        record({{fourCharCode("abcd"), Descriptor::list({Descriptor::integer(1), Descriptor::real(2.5)})},
                {keyUserFields,
                 Descriptor::list({text(u"name"), record({}), text(u"when"), Descriptor::longDateTime(3792054615)})}}),
        Descriptor::longDateTime(-4000000000),
        Descriptor::withBytes(fourCharCode("kpid"), "\0\0\0\0\0\0\0\2", 8),
        Descriptor::boolean(false),
    };
    LuaState lua;
    for (const auto& descriptor : rows) {
        SCOPED_TRACE(fourCharString(descriptor.descriptorType()));
        std::string error;
        ASSERT_TRUE(pushDescriptor(lua.get(), descriptor, error)) << error;
        const auto back = toDescriptor(lua.get(), -1, error);
        lua_pop(lua.get(), 1);
        ASSERT_TRUE(back) << error;
        EXPECT_EQ(*back, descriptor);
    }
}

TEST(LuaToDescriptor, ValuesWithoutADescriptorAreErrors) {
    struct Row {
        const char* expression;
        const char* error;
    };
    // An inner value fails with the same message as an outer one, and a cycle is found both
    // directly and through tables in between. The key 0x100000000 is one past the largest keyword.
    // The year 1e12 is a float with a whole value, so it gets past the integer check that stops
    // 1.5 and fails on its range. In the last row 21 tables expand to 2 to the power of 20, or
    // 1,048,576, innermost copies, so the limit counts values as they are expanded and not
    // distinct tables.
    const Row rows[] = {
        {"print", "a function cannot be converted to a descriptor"},
        {"{1, 2, print}", "a function cannot be converted to a descriptor"},
        {"coroutine.create(print)", "a thread cannot be converted to a descriptor"},
        {"io.stdout", "a userdata value cannot be converted to a descriptor"},
        {"(function() local t = {} t[1] = t return t end)()",
         "a table that contains itself cannot be converted to a descriptor"},
        {"(function() local t = {x = {}} t.x.y = {t} return t end)()",
         "a table that contains itself cannot be converted to a descriptor"},
        {"{[1.5] = 1}", "a record key must be a string or an integer from 0 to 4294967295, not this number"},
        {"{[-1] = 1}", "a record key must be a string or an integer from 0 to 4294967295, not this number"},
        {"{[0x100000000] = 1}", "a record key must be a string or an integer from 0 to 4294967295, not this number"},
        {"{[true] = 1}", "a record key must be a string or an integer from 0 to 4294967295, not boolean"},
        {"{[{}] = 1}", "a record key must be a string or an integer from 0 to 4294967295, not table"},
        {"descriptor.date{year = 2000, month = 1}", "the date lacks the field day"},
        {"descriptor.date{year = 2000, month = 1, day = 1.5}", "the date field day is not an integer"},
        {"descriptor.date{year = 1e12, month = 1, day = 1}", "the date field year is out of range"},
        {"descriptor.date{year = 1000000001, month = 1, day = 1}", "the date field year is out of range"},
        {"descriptor.date{year = -1000000001, month = 1, day = 1}", "the date field year is out of range"},
        {"setmetatable({type = 'ab'}, getmetatable(descriptor.bytes('abcd', '')))",
         "a descriptor table needs a four-character type and a data string"},
        // Shared, not cyclic, but doubling 20 times: more values than a result may hold.
        {"(function() local t = {} for i = 1, 20 do t = {t, t} end return t end)()",
         "the value holds more than 1000000 values"},
    };
    LuaState lua;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expression);
        std::string error;
        EXPECT_EQ(lua.convert(row.expression, error), std::nullopt);
        EXPECT_EQ(error, row.error);
        // A conversion that gives up halfway through nested tables must also remove what it had
        // put on the stack.
        EXPECT_EQ(lua_gettop(lua.get()), 0);
    }
    std::string error;
    // The table t is reached three times but never from inside itself, so a check that refused
    // every table already seen would wrongly reject this.
    const auto shared = lua.convert("(function() local t = {'x'} return {t, t, {t}} end)()", error);
    ASSERT_TRUE(shared) << error;  // sharing without a cycle is fine
    EXPECT_EQ(shared->numberOfItems(), 3u);
}

TEST(LuaToDescriptor, DeepNestingBothWays) {
    LuaState lua;
    std::string error;
    // Each level has an element 1 and a string key n, so it becomes a record and not a list, with
    // the next level under keyword 1.
    const auto deep =
        lua.convert("(function() local t = 'core' for i = 1, 10000 do t = {t, n = i} end return t end)()", error);
    ASSERT_TRUE(deep) << error;
    ASSERT_TRUE(pushDescriptor(lua.get(), *deep, error)) << error;
    lua_setglobal(lua.get(), "v");
    // The depth is counted in Lua by following element 1, which shows that the pushed tables are
    // really linked 10,000 deep down to the core.
    lua.eval("local depth = 0 while type(v) == 'table' do v = v[1] depth = depth + 1 end return depth == 10000 and v "
             "== 'core'");
    EXPECT_TRUE(lua_toboolean(lua.get(), -1));
    lua_pop(lua.get(), 1);

    // Deeper than the Lua stack can hold (a record takes two slots a level): a clean error.
    Descriptor tooDeep = text(u"core");
    // At two slots a level, 600,000 levels would need 1,200,000 slots, above Lua's usual limit of
    // 1,000,000.
    for (int i = 0; i < 600'000; ++i) tooDeep = record({{1, std::move(tooDeep)}});
    EXPECT_FALSE(pushDescriptor(lua.get(), tooDeep, error));
    EXPECT_EQ(error, "the value is nested too deeply to be given to the script");
    // The failed push has to take its half-built tables off the stack again.
    EXPECT_EQ(lua_gettop(lua.get()), 0);
}

TEST(DescriptorLibrary, MarkingFunctionsCheckTheirArguments) {
    LuaState lua;
    // Two arguments of the wrong type, a type code of three characters and a missing data string.
    for (const char* chunk :
         {"descriptor.record(1)", "descriptor.date('x')", "descriptor.bytes('abc', '')", "descriptor.bytes('abcd')"}) {
        SCOPED_TRACE(chunk);
        // Loading must succeed, so that the failure below comes from the function's own argument
        // check and not from a syntax error.
        ASSERT_EQ(luaL_loadstring(lua.get(), chunk), LUA_OK);
        EXPECT_NE(lua_pcall(lua.get(), 0, 0, 0), LUA_OK);
        // The failed call leaves its error message on the stack; clearing it gives the next chunk
        // an empty one.
        lua_settop(lua.get(), 0);
    }
}

}  // namespace
}  // namespace halvik::script
