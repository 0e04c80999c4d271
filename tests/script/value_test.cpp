// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/script/value.h"

#include <gtest/gtest.h>

#include <limits>

namespace halvik::script {
namespace {

// A value nested `depth` arrays deep around a text.
Value nestedArrays(int depth) {
    Value value(u"core");
    // Each round wraps the value so far in a new one-element array: depth 0 gives the bare text,
    // depth 2 gives [["core"]].
    for (int i = 0; i < depth; ++i) value = Value(Array{std::move(value)});
    return value;
}

TEST(Value, KindsAndAccess) {
    struct Row {
        const char* name;
        Value value;
        Value::Kind kind;
    };
    // A char16_t literal converts to bool by the language's own rules, so the text row also guards
    // against it ending up as a boolean. The unsigned row holds 2^64 - 1, which int64_t cannot.
    const Row rows[] = {
        {"default", Value(), Value::Kind::null},
        {"null", Value(Null{}), Value::Kind::null},
        {"bool", Value(true), Value::Kind::boolean},
        {"int", Value(-3), Value::Kind::integer},
        {"int64", Value(int64_t{1} << 40), Value::Kind::integer},
        {"unsigned", Value(uint64_t{18446744073709551615u}), Value::Kind::unsignedInteger},
        {"double", Value(0.5), Value::Kind::real},
        {"text", Value(u"a"), Value::Kind::text},
        {"attributed", Value(AttributedText{u"a", {{{0, 1}, {.bold = true}}}}), Value::Kind::attributedText},
        {"date", Value(Date{1}), Value::Kind::date},
        {"url", Value(Url{u"https://example.org/"}), Value::Kind::url},
        {"data", Value(Data{1, 2}), Value::Kind::data},
        {"array", Value(Array{1, 2}), Value::Kind::array},
        {"set", Value(Set({1, 2})), Value::Kind::set},
        {"dictionary", Value(Dictionary({{u"k", 1}})), Value::Kind::dictionary},
        {"descriptor", Value(Descriptor::text(u"d")), Value::Kind::descriptor},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.value.kind(), row.kind);
        EXPECT_EQ(row.value.isNumber(), row.kind == Value::Kind::boolean || row.kind == Value::Kind::integer ||
                                            row.kind == Value::Kind::unsignedInteger || row.kind == Value::Kind::real);
    }
    const Value text(u"abc");
    // The detour through optional turns a wrong kind into a failed check instead of a null
    // dereference.
    EXPECT_EQ(text.getIf<std::u16string>() ? std::optional(*text.getIf<std::u16string>()) : std::nullopt, u"abc");
    EXPECT_EQ(text.getIf<int64_t>(), nullptr);
    const Value array(Array{1, u"x"});
    EXPECT_EQ(array.getIf<Array>() ? array.getIf<Array>()->size() : 0, 2u);
}

TEST(Value, IntValue) {
    struct Row {
        Value value;
        std::optional<int32_t> expected;
    };
    // Integers keep their low 32 bits: 0x1'0000'0005 gives 5, and 0xFFFF'FFFF has all 32 bits set
    // and gives -1. Reals are cut towards zero and clamped to the int32_t range instead, with NaN
    // as 0. Text has no number even if it is all digits.
    const Row rows[] = {
        {true, 1},
        {false, 0},
        {42, 42},
        {int64_t{0x1'0000'0005}, 5},  // low 32 bits
        {uint64_t{0xFFFF'FFFF}, -1},
        {2.9, 2},
        {-2.9, -2},
        {1e300, std::numeric_limits<int32_t>::max()},
        {-1e300, std::numeric_limits<int32_t>::min()},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {u"12", std::nullopt},
        {Value(), std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.expected));
        EXPECT_EQ(row.value.intValue(), row.expected);
    }
}

// Kind is part of the value: 1 and 1.0, a text and a URL of the same letters, and an empty array
// and an empty set all differ.
TEST(Value, EqualityIsDeepAndKindExact) {
    EXPECT_EQ(Value(Array{1, Array{u"a"}}), Value(Array{1, Array{u"a"}}));
    EXPECT_NE(Value(Array{1, Array{u"a"}}), Value(Array{1, Array{u"b"}}));
    EXPECT_NE(Value(1), Value(1.0));
    EXPECT_NE(Value(u"x"), Value(Url{u"x"}));
    EXPECT_NE(Value(Array{}), Value(Set{}));
    EXPECT_EQ(Value(Descriptor::text(u"t")), Value(Descriptor::text(u"t")));
}

// Of 3, 1, 3, a, 1 the repeats are dropped and the first ones keep their places. insert tells
// whether the member was new, and a new one goes to the end.
TEST(Set, KeepsFirstOfEqualMembersInInsertionOrder) {
    Set set({3, 1, 3, u"a", 1});
    ASSERT_EQ(set.size(), 3u);
    EXPECT_EQ(set.members(), (std::vector<Value>{3, 1, u"a"}));
    EXPECT_FALSE(set.insert(u"a"));
    EXPECT_TRUE(set.insert(u"b"));
    EXPECT_TRUE(set.contains(u"b"));
    EXPECT_EQ(set.members().back(), Value(u"b"));
}

TEST(Set, EqualMembersAreFoundAndDifferentOnesKept) {
    // Seven members go in and five stay: the second Array{1} equals the first and -0.0 equals 0.0,
    // while the URL and the text differ in kind.
    Set set({Array{1}, Array{2}, Array{1}, 0.0, -0.0, Url{u"a"}, u"a"});
    EXPECT_EQ(set.members(), (std::vector<Value>{Array{1}, Array{2}, 0.0, Url{u"a"}, u"a"}));
    Set large;
    for (int i = 0; i < 100'000; ++i) large.insert(i % 50'000);
    EXPECT_EQ(large.size(), 50'000u);
}

// Equal values must have equal hashes, or a set could keep both and a dictionary could miss its
// key. Different values may collide in principle; the test asks that these pairs do not, so a
// change of the hash function can fail here although equality still works.
TEST(Value, HashFollowsEquality) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Has other bits than nan. By the rules of floating point neither equals even itself, so Value
    // has to compare NaNs in its own way.
    const double otherNan = -std::numeric_limits<double>::signaling_NaN();
    const auto run = [](Range range, TextAttributes attributes) { return AttributedRun{range, std::move(attributes)}; };
    struct Row {
        const char* name;
        Value a, b;
        bool equal;
    };
    const Row rows[] = {
        {"zeros of both signs", 0.0, -0.0, true},
        {"NaNs of two bit patterns", nan, otherNan, true},
        {"dates that are NaN", Date{nan}, Date{otherNan}, true},
        {"equal arrays built apart", Array{1, Array{u"a", nan}}, Array{1, Array{u"a", otherNan}}, true},
        {"equal dictionaries", Dictionary({{Array{1}, Set({2})}}), Dictionary({{Array{1}, Set({2})}}), true},
        // Same kind and size, different content: these used to share a hash.
        {"one-element arrays", Array{1}, Array{2}, false},
        {"arrays differing deep down", Array{Array{Array{1}}}, Array{Array{Array{2}}}, false},
        {"arrays in another order", Array{1, 2}, Array{2, 1}, false},
        {"sets", Set(std::vector<Value>{Array{1}}), Set(std::vector<Value>{Array{2}}), false},
        {"dictionaries differing in a value", Dictionary({{u"k", 1}}), Dictionary({{u"k", 2}}), false},
        {"dictionaries differing in a key", Dictionary({{u"k", 1}}), Dictionary({{u"l", 1}}), false},
        {"data", Data{1, 2}, Data{1, 3}, false},
        {"attributed texts differing in a run", AttributedText{u"ab", {run({0, 1}, {.bold = true})}},
         AttributedText{u"ab", {run({0, 2}, {.bold = true})}}, false},
        {"attributed texts differing in a font", AttributedText{u"ab", {run({0, 1}, {.fontSize = 12})}},
         AttributedText{u"ab", {run({0, 1}, {.fontSize = 13})}}, false},
        {"an integer and a real", 1, 1.0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.a == row.b, row.equal);
        if (row.equal) EXPECT_EQ(row.a.hash(), row.b.hash());
        else EXPECT_NE(row.a.hash(), row.b.hash());
    }
    // A set keeps one NaN, as it keeps one of anything, and a NaN key is found.
    EXPECT_EQ(Set(std::vector<Value>{nan, otherNan, nan}).size(), 1u);
    EXPECT_NE(Dictionary({{Value(nan), Value(1)}}).find(otherNan), nullptr);
}

TEST(Set, ManyMembersOfOneKindAndSize) {
    // Members that differ only in their content: a set of them is built in linear time (with a
    // hash by kind and size alone this took minutes), and finds each again.
    const int count = 200'000;
    Set arrays;
    for (int i = 0; i < count; ++i) arrays.insert(Array{i});
    // Offers the 100,000 even numbers again; the size stays the same if each is recognized.
    for (int i = 0; i < count; i += 2) arrays.insert(Array{i});
    EXPECT_EQ(arrays.size(), static_cast<size_t>(count));
    EXPECT_TRUE(arrays.contains(Array{count - 1}));
    EXPECT_FALSE(arrays.contains(Array{count}));
    Dictionary byKey;
    for (int i = 0; i < count; ++i) byKey.set(Dictionary({{u"id", i}}), i);
    ASSERT_NE(byKey.find(Dictionary({{u"id", 12'345}})), nullptr);
    EXPECT_EQ(*byKey.find(Dictionary({{u"id", 12'345}})), Value(12'345));
}

TEST(Set, NestedSetsAreHashedOnce) {
    // Each set holds the one before: with every level hashing all levels below, this many levels
    // would take hours; each payload keeps its hash, so it is linear.
    Value nested(Set({0}));
    for (int level = 1; level < 100'000; ++level) nested = Value(Set({nested, level}));
    // Built apart from nested, so the equal hashes and the successful lookup have to come from the
    // content and not from a shared payload.
    Value again(Set({0}));
    for (int level = 1; level < 100'000; ++level) again = Value(Set({again, level}));
    EXPECT_EQ(nested.hash(), again.hash());
    EXPECT_TRUE(Set({nested}).contains(again));
}

TEST(Dictionary, InsertionOrderAndReplacementInPlace) {
    // The second b replaces the value 1 with 4 but keeps the first place, so four pairs leave
    // three entries.
    Dictionary dictionary({{u"b", 1}, {2, u"two"}, {u"a", 3}, {u"b", 4}});
    ASSERT_EQ(dictionary.size(), 3u);
    EXPECT_EQ(dictionary.allKeys(), (std::vector<Value>{u"b", 2, u"a"}));
    EXPECT_EQ(*dictionary.find(u"b"), Value(4));
    EXPECT_EQ(dictionary.find(u"c"), nullptr);
    dictionary.set(u"c", 5);
    // Setting null stores it and does not remove the key: find then gives a pointer to a null
    // value, not a null pointer.
    dictionary.set(2, Null{});
    EXPECT_EQ(dictionary.allKeys(), (std::vector<Value>{u"b", 2, u"a", u"c"}));
    EXPECT_TRUE(dictionary.find(2)->isNull());
}

TEST(Value, CopiesShareTheirPayload) {
    const Value original(Array{1, 2, 3});
    const Value copy = original;
    // Compares the addresses, not the contents: both values point at one array.
    EXPECT_EQ(copy.getIf<Array>(), original.getIf<Array>());
}

TEST(Value, TakeArrayMovesWhatNoOtherValueShares) {
    Value alone(Array{Array{1}, u"x"});
    const Array* array = alone.getIf<Array>();
    // Remembers where the elements live. A move hands over the storage, so the same address
    // afterwards shows that the elements were not copied.
    const Value* const members = array ? array->data() : nullptr;
    const std::optional<Array> taken = std::move(alone).takeArray();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->data(), members);  // the same storage, moved and not copied
    EXPECT_TRUE(alone.isNull());

    Value shared(Array{1, 2});
    // While copy shares the array, takeArray has to copy it out; moving would empty copy as well.
    const Value copy = shared;
    EXPECT_EQ(std::move(shared).takeArray(), (Array{1, 2}));
    EXPECT_EQ(copy, Value(Array{1, 2}));  // the other value keeps its array

    Value text(u"t");
    // Without an array there is nothing to take, and the value stays as it was although it was
    // passed as an rvalue.
    EXPECT_EQ(std::move(text).takeArray(), std::nullopt);
    EXPECT_EQ(text, Value(u"t"));
}

TEST(Value, DeepNestingIsBuiltComparedAndDestroyedWithoutRecursion) {
    // Far deeper than any stack would take with one frame per level.
    const int depth = 1'000'000;
    Value a = nestedArrays(depth);
    Value b = nestedArrays(depth);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    Dictionary dictionary;
    // Puts the deep arrays inside a dictionary inside a set, so that destroying wrapped has to get
    // through three kinds of container without recursion, where b has arrays alone.
    dictionary.set(u"deep", std::move(a));
    Value wrapped(Set({Value(std::move(dictionary))}));
    EXPECT_NE(wrapped, b);
}

}  // namespace
}  // namespace halvik::script
