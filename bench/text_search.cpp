// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Counting, finding, removing and replacing code units on 1 Mi code units, beside the standard
// library's algorithms on the same text.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "bench_inputs.h"
#include "halvik/text/character_search.h"
#include "halvik/text/replacing.h"

namespace {

using halvik::bench::germanProse;
using halvik::bench::inputLength;
using halvik::bench::setBytes;

void BM_countCharacter(benchmark::State& state) {
    const std::u16string& text = germanProse();
    for (auto _ : state) benchmark::DoNotOptimize(halvik::countCharacter(text, u'e'));
    setBytes(state, text.size());
}
BENCHMARK(BM_countCharacter);

void BM_countCharacter_caseInsensitive(benchmark::State& state) {
    const std::u16string& text = germanProse();
    // The third argument turns on matching without regard to case, so E counts along with e.
    for (auto _ : state) benchmark::DoNotOptimize(halvik::countCharacter(text, u'e', true));
    setBytes(state, text.size());
}
BENCHMARK(BM_countCharacter_caseInsensitive);

void BM_std_count(benchmark::State& state) {
    const std::u16string& text = germanProse();
    // Compares exact code units, which makes it the peer of the count without the case flag.
    for (auto _ : state) benchmark::DoNotOptimize(std::count(text.begin(), text.end(), u'e'));
    setBytes(state, text.size());
}
BENCHMARK(BM_std_count);

// The searched code unit sits only at the very end, so every search reads the whole text.
const std::u16string& textEndingInKey() {
    // Built on the first call and kept until the program ends, so the benchmarks that search it
    // share one text and may hold references to it.
    static const std::u16string text = [] {
        std::u16string t = germanProse();
        // Must come before the key is written to the end, or it would replace that key too.
        // Changing units in place keeps the length equal to that of the German prose.
        std::replace(t.begin(), t.end(), u'#', u'-');
        // Overwrites the last unit and does not append; the prose must not be empty.
        t.back() = u'#';
        return t;
    }();
    return text;
}

void BM_findCharacter(benchmark::State& state) {
    const std::u16string& text = textEndingInKey();
    for (auto _ : state) benchmark::DoNotOptimize(halvik::findCharacter(text, u'#'));
    setBytes(state, text.size());
}
BENCHMARK(BM_findCharacter);

void BM_std_find(benchmark::State& state) {
    const std::u16string& text = textEndingInKey();
    for (auto _ : state) benchmark::DoNotOptimize(std::find(text.begin(), text.end(), u'#'));
    setBytes(state, text.size());
}
BENCHMARK(BM_std_find);

void BM_findLastCharacter(benchmark::State& state) {
    // A copy, because the shared text is const and the forward searches rely on its key being at
    // the end.
    std::u16string text = textEndingInKey();
    // The key moves from the end to the front, so a search from the back meets it last. Leaving it
    // at the end as well would finish the search on the first unit read.
    text.back() = u'-';
    text.front() = u'#';
    for (auto _ : state) benchmark::DoNotOptimize(halvik::findLastCharacter(text, u'#'));
    setBytes(state, text.size());
}
BENCHMARK(BM_findLastCharacter);

void BM_findOneOf(benchmark::State& state) {
    const std::u16string& text = textEndingInKey();
    // The key set is the same three units in the two findOneOf benchmarks and in the find_first_of
    // one, so their times differ by the method and not by the set.
    for (auto _ : state) benchmark::DoNotOptimize(halvik::findOneOf(text, u"#?|"));
    setBytes(state, text.size());
}
BENCHMARK(BM_findOneOf);

void BM_findOneOf_caseInsensitive(benchmark::State& state) {
    const std::u16string& text = textEndingInKey();
    for (auto _ : state) benchmark::DoNotOptimize(halvik::findOneOf(text, u"#?|", true));
    setBytes(state, text.size());
}
BENCHMARK(BM_findOneOf_caseInsensitive);

void BM_u16string_find_first_of(benchmark::State& state) {
    const std::u16string& text = textEndingInKey();
    // Returns the index of the first unit that is in the set, or npos. The match is exact, so it
    // corresponds to findOneOf without the case flag.
    for (auto _ : state) benchmark::DoNotOptimize(text.find_first_of(u"#?|"));
    setBytes(state, text.size());
}
BENCHMARK(BM_u16string_find_first_of);

// Removal on a text made of nothing but the removed code unit: must stay linear.
void BM_removeCharacters_allRemoved(benchmark::State& state) {
    const std::u16string dashes(inputLength, u'-');
    for (auto _ : state) {
        // removeCharacters edits its argument in place, so each iteration needs a fresh copy;
        // otherwise the second one would start from a string already emptied. The copy is timed
        // too, and BM_std_u16string_copy shows its share.
        std::u16string text = dashes;
        halvik::removeCharacters(text, u'-');
        // Passing the buffer's address keeps the string in use after the removal, so the work is
        // not discarded as dead.
        benchmark::DoNotOptimize(text.data());
    }
    setBytes(state, dashes.size());
}
BENCHMARK(BM_removeCharacters_allRemoved);

void BM_removeCharactersOfString_allRemoved(benchmark::State& state) {
    std::u16string mixed(inputLength, u'-');
    // Puts an em dash at 0, 3, 6 and so on, with two hyphens between. Both units are in the
    // removal set, so nothing remains, but the two kinds alternate where the previous benchmark
    // has a single one.
    for (std::size_t i = 0; i < mixed.size(); i += 3) mixed[i] = u'\u2014';
    for (auto _ : state) {
        std::u16string text = mixed;
        halvik::removeCharactersOfString(text, u"-\u2014");
        benchmark::DoNotOptimize(text.data());
    }
    setBytes(state, mixed.size());
}
BENCHMARK(BM_removeCharactersOfString_allRemoved);

void BM_std_u16string_copy(benchmark::State& state) {  // the copy every removal above includes
    const std::u16string dashes(inputLength, u'-');
    for (auto _ : state) {
        // Same length and same fill as in the removal of a single character, so this time can be
        // subtracted from that one.
        std::u16string text = dashes;
        benchmark::DoNotOptimize(text.data());
    }
    setBytes(state, dashes.size());
}
BENCHMARK(BM_std_u16string_copy);

void BM_stringByReplacingString(benchmark::State& state) {
    const std::u16string& text = germanProse();
    // The replacement is one unit shorter than the pattern, so text after a match moves forward:
    // "nicht" becomes "ndut", 5 units to 4. The result is a new string and the shared prose stays
    // as it is, so no copy per iteration is needed.
    for (auto _ : state) benchmark::DoNotOptimize(halvik::stringByReplacingString(text, u"ich", u"du"));
    setBytes(state, text.size());
}
BENCHMARK(BM_stringByReplacingString);

// Twice the text length: the time per byte stays the same when the replacement is linear.
void BM_stringByReplacingString_doubleLength(benchmark::State& state) {
    // Joined before the loop, so the concatenation is not timed.
    const std::u16string text = germanProse() + germanProse();
    for (auto _ : state) benchmark::DoNotOptimize(halvik::stringByReplacingString(text, u"ich", u"du"));
    setBytes(state, text.size());
}
BENCHMARK(BM_stringByReplacingString_doubleLength);

void BM_replaceString_everyCodeUnit(benchmark::State& state) {
    const std::u16string dashes(inputLength, u'-');
    // The densest case: there are as many matches as code units, inputLength of them, and pattern
    // and replacement have the same length, so the result is as long as the input.
    for (auto _ : state) benchmark::DoNotOptimize(halvik::stringByReplacingString(dashes, u"-", u"+"));
    setBytes(state, dashes.size());
}
BENCHMARK(BM_replaceString_everyCodeUnit);

}  // namespace

BENCHMARK_MAIN();
