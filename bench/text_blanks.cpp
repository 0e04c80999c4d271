// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Removing and collapsing blanks and the tab operations beside Qt and the standard algorithms,
// on 1 MiB of UTF-16, including texts made of nothing but the removed or expanded code unit.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_inputs.h"
#include "halvik/chars/character_classes.h"
#include "halvik/text/blanks.h"
#include "halvik/text/editing.h"
#include "halvik/text/trimming.h"

namespace {

using halvik::bench::codeUnits;
using halvik::bench::setBytes;

// Compares blank removal and tab conversion with Qt and std::erase_if, reporting throughput by the
// size of the input, not of the result. The input is made before the timed loop. Functions that
// return a new string can run on the same text again and again, while those that edit in place get
// a fresh copy in every iteration. That copy is left out of the time for in-place collapsing, but
// counted for the tab operations and std::erase_if, so their figures include an allocation and a
// copy.
void CollapseSpacesAndFeeds_Halvik(benchmark::State& state) {
    const std::u16string text = halvik::bench::prose();
    for (auto _ : state) benchmark::DoNotOptimize(halvik::stringByRemovingMultipleSpacesAndFeeds(text, true));
    setBytes(state, text.size());
}
BENCHMARK(CollapseSpacesAndFeeds_Halvik);

void CollapseSpacesAndFeeds_HalvikInPlace(benchmark::State& state) {
    const std::u16string text = halvik::bench::prose();
    for (auto _ : state) {
        // Without a fresh copy, every iteration after the first would get text that is already
        // collapsed. The pause keeps the copying out of the figure, though pausing and resuming
        // have a small cost of their own.
        state.PauseTiming();
        std::u16string edited = text;
        state.ResumeTiming();
        benchmark::DoNotOptimize(halvik::removeMultipleSpacesAndFeeds(edited, true));
    }
    setBytes(state, text.size());
}
BENCHMARK(CollapseSpacesAndFeeds_HalvikInPlace);

#ifdef HALVIK_BENCH_WITH_QT
void CollapseSpacesAndFeeds_QtSimplified(benchmark::State& state) {
    const QString text = halvik::bench::toQString(halvik::bench::prose());
    // simplified() also trims both ends, which the plain collapsing above is not asked to do; the
    // pair below compares like with like. As the string is const, Qt cannot reuse its buffer and
    // has to leave it intact for the next iteration.
    for (auto _ : state) benchmark::DoNotOptimize(text.simplified());
    setBytes(state, static_cast<std::size_t>(text.size()));
}
BENCHMARK(CollapseSpacesAndFeeds_QtSimplified);
#endif

// Collapsing and trimming together, as QString::simplified() does, on document prose.
void CollapseAndTrim_Halvik(benchmark::State& state) {
    const std::u16string& text = halvik::bench::documentProseOf(state);
    for (auto _ : state) {
        // Trimming runs first, so collapsing sees only what is left between the ends.
        benchmark::DoNotOptimize(
            halvik::stringByRemovingMultipleSpacesAndFeeds(halvik::stringByTrimmingSpacesAndFeeds(text, true), true));
    }
    setBytes(state, text.size());
}
BENCHMARK(CollapseAndTrim_Halvik)->ArgName("ascii")->Arg(0)->Arg(1);

#ifdef HALVIK_BENCH_WITH_QT
void CollapseAndTrim_QtSimplified(benchmark::State& state) {
    const QString text = halvik::bench::toQString(halvik::bench::documentProseOf(state));
    for (auto _ : state) benchmark::DoNotOptimize(text.simplified());
    setBytes(state, static_cast<std::size_t>(text.size()));
}
// Takes the same arguments as CollapseAndTrim_Halvik, so that the rows of the two can be compared
// one to one.
BENCHMARK(CollapseAndTrim_QtSimplified)->ArgName("ascii")->Arg(0)->Arg(1);
#endif

// Copying removal of every code unit of a text made of nothing else, beside std::erase_if.
void RemoveAll(benchmark::State& state, std::u16string (*remove)(std::u16string_view), char16_t unit) {
    const std::u16string text(codeUnits, unit);
    // The function is reached through a pointer, but that is one indirect call for the whole text,
    // not one per code unit.
    for (auto _ : state) benchmark::DoNotOptimize(remove(text));
    setBytes(state, text.size());
}
// The second macro argument becomes part of the benchmark's name, as in
// RemoveAll/Feeds_OnlyLineFeeds; the rest are passed on as remove and unit.
BENCHMARK_CAPTURE(RemoveAll, Feeds_OnlyLineFeeds, halvik::stringByRemovingFeeds, u'\n');
BENCHMARK_CAPTURE(RemoveAll, Spaces_OnlySpaces, halvik::stringByRemovingSpaces, u' ');
BENCHMARK_CAPTURE(RemoveAll, Digits_OnlyDigits, halvik::stringByRemovingDigits, u'7');

void RemoveAll_StdEraseIfSpaces(benchmark::State& state) {
    const std::u16string text(codeUnits, u' ');
    const halvik::CharacterBitmap& spaces = halvik::spaceCharacterSetRep();
    for (auto _ : state) {
        // The copy stays inside the timing on purpose: the functions measured by RemoveAll return
        // a new string too, so both sides pay for producing one.
        std::u16string copy = text;
        std::erase_if(copy, [&spaces](char16_t c) { return spaces.contains(c); });
        benchmark::DoNotOptimize(copy);
    }
    setBytes(state, text.size());
}
BENCHMARK(RemoveAll_StdEraseIfSpaces);

void DecodeTabs_OnlyTabs(benchmark::State& state) {
    const std::u16string text(codeUnits, u'\t');
    for (auto _ : state) {
        std::u16string edited = text;
        halvik::decodeTabs(edited, 4);
        benchmark::DoNotOptimize(edited);
    }
    // Counts the tabs read, however long the edited text has become.
    setBytes(state, text.size());
}
BENCHMARK(DecodeTabs_OnlyTabs);

void EncodeTabs_OnlySpaces(benchmark::State& state) {
    const std::u16string text(codeUnits, u' ');
    for (auto _ : state) {
        std::u16string edited = text;
        halvik::encodeTabs(edited, 4);
        benchmark::DoNotOptimize(edited);
    }
    setBytes(state, text.size());
}
BENCHMARK(EncodeTabs_OnlySpaces);

void DecodeTabs_Prose(benchmark::State& state) {
    std::u16string text = halvik::bench::prose();
    // Overwrites indices 0, 13, 26 and so on, which leaves 12 ordinary code units between two tabs
    // and the length unchanged.
    for (std::size_t i = 0; i < text.size(); i += 13) text[i] = u'\t';
    for (auto _ : state) {
        std::u16string edited = text;
        halvik::decodeTabs(edited, 8);
        benchmark::DoNotOptimize(edited);
    }
    setBytes(state, text.size());
}
BENCHMARK(DecodeTabs_Prose);

}  // namespace

BENCHMARK_MAIN();
