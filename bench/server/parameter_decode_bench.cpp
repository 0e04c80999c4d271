// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Reading a big parameter off a bus message, as the server does on its serving thread before it
// answers: sets and dictionaries of many members that differ only in their content (one-element
// arrays, one-entry dictionaries), or in their size (texts), beside the peer of the same members
// read as a plain array, which no member has to be looked up in.
#include "bus/bus_value.h"

#include <benchmark/benchmark.h>
#include <sdbus-c++/sdbus-c++.h>

#include <string>

namespace sdbus {
// sdbus-c++ 1.2 exports the factory of the bus-less messages its Variant is built on, but
// declares it only in a private header (later versions declare it in Message.h).
PlainMessage createPlainMessage();
}  // namespace sdbus

namespace {

using namespace halvik::server;
using halvik::script::Array;
using halvik::script::Dictionary;
using halvik::script::Set;
using halvik::script::Value;

using Member = Value (*)(int64_t i);

Value oneElementArray(int64_t i) { return Value(Array{i}); }

Value oneEntryDictionary(int64_t i) { return Value(Dictionary({{Value(u"id"), Value(i)}})); }

// "1", "22", "333", ...: texts of every length up to 64 code units.
Value textOfItsOwnLength(int64_t i) {
    const std::string digits = std::to_string(i);
    std::u16string text(digits.begin(), digits.end());
    text.resize(1 + static_cast<size_t>(i % 64), u'x');
    return Value(std::move(text));
}

sdbus::PlainMessage messageOf(const Value& parameter) {
    auto message = sdbus::createPlainMessage();
    writeBusVariant(message, parameter);
    message.seal();
    return message;
}

// Reads the parameter again and again; items are its members.
void decodeEach(benchmark::State& state, sdbus::PlainMessage message) {
    for (auto _ : state) {
        message.rewind(true);
        Value value = readBusValue(message);
        benchmark::DoNotOptimize(value);
        state.PauseTiming();  // freeing a million members is not the decoding's cost
        value = Value();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The members as one parameter: a set, or an array for the peer.
void decode(benchmark::State& state, Member member, bool asSet) {
    Array members;
    members.reserve(static_cast<size_t>(state.range(0)));
    for (int64_t i = 0; i < state.range(0); ++i) members.push_back(member(i));
    decodeEach(state, messageOf(asSet ? Value(Set(std::move(members))) : Value(std::move(members))));
}

void BM_DecodeSetOfOneElementArrays(benchmark::State& state) { decode(state, oneElementArray, true); }
void BM_DecodeSetOfOneEntryDictionaries(benchmark::State& state) { decode(state, oneEntryDictionary, true); }
void BM_DecodeSetOfTexts(benchmark::State& state) { decode(state, textOfItsOwnLength, true); }
void BM_PeerDecodeArrayOfOneElementArrays(benchmark::State& state) { decode(state, oneElementArray, false); }

BENCHMARK(BM_DecodeSetOfOneElementArrays)->Arg(40'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeSetOfOneEntryDictionaries)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeSetOfTexts)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerDecodeArrayOfOneElementArrays)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// A dictionary with a million keys of one kind and size, sent as the kind form of mixed keys.
void BM_DecodeDictionaryWithArrayKeys(benchmark::State& state) {
    Dictionary dictionary;
    for (int64_t i = 0; i < state.range(0); ++i) dictionary.set(oneElementArray(i), Value(i));
    decodeEach(state, messageOf(Value(std::move(dictionary))));
}
BENCHMARK(BM_DecodeDictionaryWithArrayKeys)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
