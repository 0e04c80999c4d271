// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Base64 of 1 Mi code units beside Qt's QByteArray::toBase64() of the same bytes and simdutf's
// binary_to_base64 of them (bytes to bytes, into a buffer made once: the floor of the text form).
#include <benchmark/benchmark.h>
#include <simdutf.h>

#include <string>

#include "bench_inputs.h"
#include "halvik/text/base64.h"

#if defined(HALVIK_BENCH_WITH_QT)
#include <QByteArray>
#endif

namespace {

using halvik::bench::latin1Text;

void BM_encodebase64(benchmark::State& state) {
    const std::u16string& text = latin1Text();
    for (auto _ : state) benchmark::DoNotOptimize(halvik::encodebase64(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(latin1Text().size()));
}
BENCHMARK(BM_encodebase64);

void BM_simdutf_binary_to_base64(benchmark::State& state) {
    std::string bytes;
    for (char16_t c : latin1Text()) bytes += static_cast<char>(c);
    std::string encoded(simdutf::base64_length_from_binary(bytes.size(), simdutf::base64_default_no_padding), '\0');
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            simdutf::binary_to_base64(bytes.data(), bytes.size(), encoded.data(), simdutf::base64_default_no_padding));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(latin1Text().size()));
}
BENCHMARK(BM_simdutf_binary_to_base64);

#if defined(HALVIK_BENCH_WITH_QT)
void BM_qt_QByteArray_toBase64(benchmark::State& state) {
    QByteArray bytes;
    for (char16_t c : latin1Text()) bytes.append(static_cast<char>(c));
    for (auto _ : state) benchmark::DoNotOptimize(bytes.toBase64(QByteArray::OmitTrailingEquals));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(latin1Text().size()));
}
BENCHMARK(BM_qt_QByteArray_toBase64);
#endif

}  // namespace

BENCHMARK_MAIN();
