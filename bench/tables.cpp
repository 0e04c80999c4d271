// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// What the process-wide tables cost: building all five case tables and every class bitmap from
// ICU's data (each iteration in a fresh child process, since a process builds them only once),
// and a lookup beside ICU's own per-code-point case mapping.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "halvik/chars/case_tables.h"
#include "halvik/chars/character_classes.h"

namespace {

// Measures the one-off building of the tables and bitmaps in forked children, and the lookups in
// the benchmark process itself. A child times its own build and sends the seconds through a pipe,
// and the parent hands them to the benchmark library as the iteration's time. The lookup
// benchmarks come in pairs, the project's function beside ICU's, over one text that holds all
// 65,536 code units. They add up the results so that the compiler cannot drop the work.
void buildEverything() {
    benchmark::DoNotOptimize(halvik::initLowerUmlautsCharsTable());
    benchmark::DoNotOptimize(halvik::initUpperUmlautsCharsTable());
    for (const auto set : {halvik::emptyCharacterSetRep, halvik::spaceCharacterSetRep, halvik::whiteCharacterSetRep,
                           halvik::alphaCharacterSetRep, halvik::alphaNumCharacterSetRep, halvik::digitCharacterSetRep,
                           halvik::lowerCharacterSetRep, halvik::upperCharacterSetRep}) {
        // Calling the accessor is what triggers the build; its address is enough to keep the call
        // alive, without copying the bitmap into the measurement.
        benchmark::DoNotOptimize(&set());
    }
}

// The child reports how long building took; fork and exit costs stay out of the figure.
void BM_BuildAllTablesAndBitmaps(benchmark::State& state) {
    for (auto _ : state) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) state.SkipWithError("pipe failed");
        const pid_t child = fork();
        if (child == 0) {
            const auto start = std::chrono::steady_clock::now();
            buildEverything();
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            (void)!write(pipeFds[1], &seconds, sizeof seconds);
            // _exit skips the exit handlers and the flushing of stdio buffers inherited from the
            // parent, so benchmark output still buffered at the fork is not printed twice.
            _exit(0);
        }
        // The read blocks until the child has built everything and written its figure, which is
        // small enough to pass through the pipe in one piece.
        double seconds = 0;
        (void)!read(pipeFds[0], &seconds, sizeof seconds);
        close(pipeFds[0]);
        close(pipeFds[1]);
        // Reaps the child, so that no zombies pile up over the iterations.
        waitpid(child, nullptr, 0);
        state.SetIterationTime(seconds);
    }
}
// Registered before the lookups, which use tables in the parent: children forked after those would
// inherit them ready made and measure nothing.
BENCHMARK(BM_BuildAllTablesAndBitmaps)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

std::u16string everyCodeUnit() {
    std::u16string text(0x10000, u'\0');
    // The counter is wider than a code unit: a char16_t would wrap from 0xFFFF to 0 and the loop
    // would never end.
    for (uint32_t c = 0; c <= 0xFFFF; ++c) text[c] = static_cast<char16_t>(c);
    return text;
}

void BM_ToUpperLookup(benchmark::State& state) {
    const std::u16string text = everyCodeUnit();
    for (auto _ : state) {
        uint32_t sum = 0;
        for (char16_t c : text) sum += halvik::toUpper(c);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ToUpperLookup);

void BM_IcuToupper(benchmark::State& state) {
    const std::u16string text = everyCodeUnit();
    for (auto _ : state) {
        uint32_t sum = 0;
        for (char16_t c : text) sum += static_cast<uint32_t>(u_toupper(c));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_IcuToupper);

void BM_WhiteClassTest(benchmark::State& state) {
    const std::u16string text = everyCodeUnit();
    // Fetched ahead of the timed loop, so a first build of the bitmap is not counted as lookup
    // time.
    const halvik::CharacterBitmap& white = halvik::whiteCharacterSetRep();
    for (auto _ : state) {
        uint32_t count = 0;
        for (char16_t c : text) count += white.contains(c);
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_WhiteClassTest);

void BM_IcuIsWhitespace(benchmark::State& state) {
    const std::u16string text = everyCodeUnit();
    for (auto _ : state) {
        uint32_t count = 0;
        for (char16_t c : text) count += u_isUWhiteSpace(c);
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_IcuIsWhitespace);

}  // namespace

BENCHMARK_MAIN();
