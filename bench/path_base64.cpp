// Base64 of 1 Mi code units beside Qt's QByteArray::toBase64() of the same bytes.
#include <benchmark/benchmark.h>

#include <string>

#include "halvik/path/base64.h"

#if defined(HALVIK_BENCH_WITH_QT)
#include <QByteArray>
#endif

namespace {

constexpr std::size_t length = 1 << 20;

const std::u16string& latin1Text() {
    static const std::u16string text = [] {
        std::u16string t(length, u'\0');
        uint32_t state = 7;
        for (char16_t& c : t) {
            // Unsigned arithmetic wraps modulo 2^32, and keeping only the top eight bits holds
            // each unit within 0 to 255. From state 7 the first step gives 1025555898, whose top
            // byte is 61.
            state = state * 1664525u + 1013904223u;
            c = static_cast<char16_t>(state >> 24);
        }
        return t;
    }();
    return text;
}

void BM_encodebase64(benchmark::State& state) {
    const std::u16string& text = latin1Text();
    for (auto _ : state) benchmark::DoNotOptimize(halvik::encodebase64(text));
    // Counts one byte per code unit, not the two it occupies in memory, so the rate compares with
    // the QByteArray arm.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(length));
}
BENCHMARK(BM_encodebase64);

#if defined(HALVIK_BENCH_WITH_QT)
void BM_qt_QByteArray_toBase64(benchmark::State& state) {
    QByteArray bytes;
    // Narrowing loses nothing, as no unit exceeds 255, and it stays outside the timed loop.
    for (char16_t c : latin1Text()) bytes.append(static_cast<char>(c));
    for (auto _ : state) benchmark::DoNotOptimize(bytes.toBase64(QByteArray::OmitTrailingEquals));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(length));
}
BENCHMARK(BM_qt_QByteArray_toBase64);
#endif

}  // namespace

BENCHMARK_MAIN();
