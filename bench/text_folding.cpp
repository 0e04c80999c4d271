// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The six table folds on 1 Mi code units of accented prose, beside ICU's root-locale lower-casing
// and Qt's QString::toLower() on the same text; lowercaseString on document prose beside the same.
#include <benchmark/benchmark.h>

#include <unicode/ustring.h>

#include <string>

#include "bench_inputs.h"
#include "halvik/text/folding.h"
#include "halvik/text/rotation.h"
#include "halvik/unicode/case_mapping.h"

#if defined(HALVIK_BENCH_WITH_QT)
#include <QString>
#endif

namespace {

using halvik::bench::frenchAccentedProse;
using halvik::bench::setBytes;

template <std::u16string (*fold)(std::u16string_view)>
void BM_fold(benchmark::State& state) {
    const std::u16string& text = frenchAccentedProse();
    for (auto _ : state) benchmark::DoNotOptimize(fold(text));
    setBytes(state, text.size());
}
BENCHMARK(BM_fold<halvik::nonUmlautedString>)->Name("BM_nonUmlautedString");
BENCHMARK(BM_fold<halvik::lowercaseNonUmlautedString>)->Name("BM_lowercaseNonUmlautedString");
BENCHMARK(BM_fold<halvik::uppercaseNonUmlautedString>)->Name("BM_uppercaseNonUmlautedString");
BENCHMARK(BM_fold<halvik::asciiString>)->Name("BM_asciiString");
BENCHMARK(BM_fold<halvik::lowercaseAsciiString>)->Name("BM_lowercaseAsciiString");
BENCHMARK(BM_fold<halvik::uppercaseAsciiString>)->Name("BM_uppercaseAsciiString");
BENCHMARK(BM_fold<halvik::stringByRotating13>)->Name("BM_stringByRotating13");

// The same text with every letter decomposed, so the folds must compose before looking up.
void BM_nonUmlautedString_decomposed(benchmark::State& state) {
    const std::u16string text = [] {
        std::u16string t;
        for (char16_t c : frenchAccentedProse()) {
            if (c == u'\u00E9') {
                t += u"e\u0301";
            } else {
                t += c;
            }
        }
        return t;
    }();
    for (auto _ : state) benchmark::DoNotOptimize(halvik::nonUmlautedString(text));
    setBytes(state, text.size());
}
BENCHMARK(BM_nonUmlautedString_decomposed);

// The peers' lower-casing of `text`: ICU's root locale into one reused buffer, Qt's into a new
// string.
void lowercaseWithIcu(benchmark::State& state, const std::u16string& text) {
    std::u16string out(text.size() + 16, u'\0');
    for (auto _ : state) {
        UErrorCode status = U_ZERO_ERROR;
        benchmark::DoNotOptimize(u_strToLower(out.data(), static_cast<int32_t>(out.size()), text.data(),
                                              static_cast<int32_t>(text.size()), "", &status));
    }
    setBytes(state, text.size());
}

void BM_icu_u_strToLower_root(benchmark::State& state) { lowercaseWithIcu(state, frenchAccentedProse()); }
BENCHMARK(BM_icu_u_strToLower_root);

#if defined(HALVIK_BENCH_WITH_QT)
void lowercaseWithQt(benchmark::State& state, const std::u16string& text) {
    const QString qtext = halvik::bench::toQString(text);
    for (auto _ : state) benchmark::DoNotOptimize(qtext.toLower());
    setBytes(state, text.size());
}

void BM_qt_QString_toLower(benchmark::State& state) { lowercaseWithQt(state, frenchAccentedProse()); }
BENCHMARK(BM_qt_QString_toLower);
#endif

// Whole-text lower-casing with ICU's full mappings, on document prose beside the same peers.
void LowercaseString_Halvik(benchmark::State& state) {
    const std::u16string& text = halvik::bench::documentProseOf(state);
    for (auto _ : state) benchmark::DoNotOptimize(halvik::lowercaseString(text));
    setBytes(state, text.size());
}
BENCHMARK(LowercaseString_Halvik)->ArgName("ascii")->Arg(0)->Arg(1);

void LowercaseString_IcuStrToLower(benchmark::State& state) {
    lowercaseWithIcu(state, halvik::bench::documentProseOf(state));
}
BENCHMARK(LowercaseString_IcuStrToLower)->ArgName("ascii")->Arg(0)->Arg(1);

#if defined(HALVIK_BENCH_WITH_QT)
void LowercaseString_QtToLower(benchmark::State& state) {
    lowercaseWithQt(state, halvik::bench::documentProseOf(state));
}
BENCHMARK(LowercaseString_QtToLower)->ArgName("ascii")->Arg(0)->Arg(1);
#endif

}  // namespace

BENCHMARK_MAIN();
