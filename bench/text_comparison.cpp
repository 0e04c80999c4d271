// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Case-insensitive equality in its three strengths and the raw array order, beside ICU's
// u_strCaseCompare and the standard algorithms, on 1 MiB of UTF-16.
#include <benchmark/benchmark.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <string>

#include "bench_inputs.h"
#include "halvik/chars/case_tables.h"
#include "halvik/text/predicates.h"
#include "halvik/unicode/case_mapping.h"

namespace {

using halvik::bench::setBytes;

// The prose and its upper-case twin: equal by every strength except where lengths would change.
struct CasePair {
    // Declared before upper because members are initialised in declaration order and upper is
    // computed from text; swapping the two would read a string not yet constructed.
    std::u16string text = halvik::bench::prose();
    std::u16string upper = halvik::uppercaseString(text);
};

// The same pair in Greek, which none of the fast ASCII paths covers.
struct GreekPair {
    std::u16string text;
    std::u16string upper;
    GreekPair() {
        text.reserve(halvik::bench::codeUnits);
        // The loop ends on the length of text, while i picks the unit: i = 0 to 4 give U+03B1 to
        // U+03B5, i = 5 a blank, i = 6 U+03B7. As 6 divides 24, the pattern repeats after 24
        // units, and offset 17, the final sigma U+03C2, falls on a blank.
        for (std::size_t i = 0; text.size() < halvik::bench::codeUnits; ++i) {
            text += (i % 6 == 5) ? u' ' : static_cast<char16_t>(0x03B1 + i % 24);
        }
        // Has to follow the loop, since it maps the finished text; U+03B1 becomes U+0391, one unit
        // for one.
        upper = halvik::uppercaseString(text);
    }
};

template <class Pair>
void IsEqualToStringNoCase_Halvik(benchmark::State& state) {
    const Pair pair;
    // The pair is built before the loop, so its cost is not timed. DoNotOptimize keeps the result
    // in use; without it the compiler could drop the call.
    for (auto _ : state) benchmark::DoNotOptimize(halvik::isEqualToStringNoCase(pair.text, pair.upper));
    // Counts the units of one side although two strings are compared; the ICU peer counts the same
    // way, so the two rates can be set side by side.
    setBytes(state, pair.text.size());
}
BENCHMARK(IsEqualToStringNoCase_Halvik<CasePair>)->Name("IsEqualToStringNoCase_Halvik/latin");
BENCHMARK(IsEqualToStringNoCase_Halvik<GreekPair>)->Name("IsEqualToStringNoCase_Halvik/greek");

template <class Pair>
void IsEqualToStringNoCase_IcuStrCaseCompare(benchmark::State& state) {
    const Pair pair;
    for (auto _ : state) {
        // Reset per iteration because ICU functions return at once when handed a failing status,
        // so one failure would turn the later calls into empty ones.
        UErrorCode status = U_ZERO_ERROR;
        // Explicit lengths spare ICU the search for a terminating NUL. Default folding is the full
        // one, where one unit may match two, as U+00DF matches ss; a result of 0 means equal.
        benchmark::DoNotOptimize(u_strCaseCompare(pair.text.data(), static_cast<int32_t>(pair.text.size()),
                                                  pair.upper.data(), static_cast<int32_t>(pair.upper.size()),
                                                  U_FOLD_CASE_DEFAULT, &status));
    }
    setBytes(state, pair.text.size());
}
BENCHMARK(IsEqualToStringNoCase_IcuStrCaseCompare<CasePair>)->Name("IsEqualToStringNoCase_IcuStrCaseCompare/latin");
BENCHMARK(IsEqualToStringNoCase_IcuStrCaseCompare<GreekPair>)->Name("IsEqualToStringNoCase_IcuStrCaseCompare/greek");

template <class Pair>
void IsAsciiEqualToStringNoCase_Halvik(benchmark::State& state) {
    const Pair pair;
    for (auto _ : state) benchmark::DoNotOptimize(halvik::isAsciiEqualToStringNoCase(pair.text, pair.upper));
    setBytes(state, pair.text.size());
}
BENCHMARK(IsAsciiEqualToStringNoCase_Halvik<CasePair>)->Name("IsAsciiEqualToStringNoCase_Halvik/latin");
BENCHMARK(IsAsciiEqualToStringNoCase_Halvik<GreekPair>)->Name("IsAsciiEqualToStringNoCase_Halvik/greek");

template <class Pair>
void IsNonUmlautedEqualToStringNoCase_Halvik(benchmark::State& state) {
    const Pair pair;
    for (auto _ : state) benchmark::DoNotOptimize(halvik::isNonUmlautedEqualToStringNoCase(pair.text, pair.upper));
    setBytes(state, pair.text.size());
}
BENCHMARK(IsNonUmlautedEqualToStringNoCase_Halvik<CasePair>)->Name("IsNonUmlautedEqualToStringNoCase_Halvik/latin");
BENCHMARK(IsNonUmlautedEqualToStringNoCase_Halvik<GreekPair>)->Name("IsNonUmlautedEqualToStringNoCase_Halvik/greek");

// The standard peer of the folding strengths: a table look-up per code unit with std::equal.
void IsNonUmlautedEqualToStringNoCase_StdEqual(benchmark::State& state) {
    const CasePair pair;
    // Fetched once, outside the timed loop. The lambda indexes it with raw code units, so it needs
    // an entry for each value from 0 to 0xFFFF.
    const char16_t* table = halvik::initUpperUmlautsCharsTable();
    for (auto _ : state) {
        // With random-access iterators the four-iterator form compares the lengths first and
        // returns false without reading a unit when they differ; otherwise it stops at the first
        // pair whose table entries differ.
        benchmark::DoNotOptimize(std::equal(pair.text.begin(), pair.text.end(), pair.upper.begin(), pair.upper.end(),
                                            [table](char16_t a, char16_t b) { return table[a] == table[b]; }));
    }
    setBytes(state, pair.text.size());
}
BENCHMARK(IsNonUmlautedEqualToStringNoCase_StdEqual);

void CompareCharacters_Halvik(benchmark::State& state) {
    const std::u16string a = halvik::bench::prose();
    std::u16string b = a;
    // The strings differ in the last unit alone, so a comparison from the front has to pass the
    // rest before it can decide. back() needs a non-empty prose, and the prose must not itself end
    // in a tilde.
    b.back() = u'~';
    for (auto _ : state) {
        benchmark::DoNotOptimize(halvik::compareCharacters(a.data(), static_cast<uint32_t>(a.size()), b.data(),
                                                           static_cast<uint32_t>(b.size())));
    }
    setBytes(state, a.size());
}
BENCHMARK(CompareCharacters_Halvik);

void CompareCharacters_StdMismatch(benchmark::State& state) {
    const std::u16string a = halvik::bench::prose();
    std::u16string b = a;
    b.back() = u'~';
    for (auto _ : state) {
        const auto [x, y] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
        // x at the end means no difference, and this must be tested before the iterators are
        // dereferenced. Otherwise the sign gives the order: a full stop against the tilde is 46 -
        // 126 = -80.
        benchmark::DoNotOptimize(x == a.end() ? 0 : int{*x} - int{*y});
    }
    setBytes(state, a.size());
}
BENCHMARK(CompareCharacters_StdMismatch);

void CaseInsensitiveCompareCharacters_Halvik(benchmark::State& state) {
    const CasePair pair;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            halvik::caseInsensitiveCompareCharacters(pair.text.data(), static_cast<uint32_t>(pair.text.size()),
                                                     pair.upper.data(), static_cast<uint32_t>(pair.upper.size())));
    }
    setBytes(state, pair.text.size());
}
BENCHMARK(CaseInsensitiveCompareCharacters_Halvik);

}  // namespace

// Stands outside the unnamed namespace because the macro defines main, which has to be the global
// one. The BENCHMARK lines above register their functions during static initialisation, before
// main runs.
BENCHMARK_MAIN();
