// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Reflowing 1 Mi code units of mail text beside Qt's QString::simplified(), and the German phoneme
// rewrite of 1 Mi code units of German prose.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_inputs.h"
#include "halvik/text/mail_reflow.h"
#include "halvik/text/phonemes.h"

#if defined(HALVIK_BENCH_WITH_QT)
#include <QString>
#endif

namespace {

using halvik::bench::germanProse;
using halvik::bench::mailText;
using halvik::bench::setBytes;

void BM_reformattedMailing(benchmark::State& state) {
    const std::u16string& text = mailText();
    for (auto _ : state) benchmark::DoNotOptimize(halvik::reformattedMailing(text));
    setBytes(state, text.size());
}
BENCHMARK(BM_reformattedMailing);

void BM_reformattedStringByRemovingCharactersOfString(benchmark::State& state) {
    const std::u16string& text = mailText();
    for (auto _ : state) benchmark::DoNotOptimize(halvik::reformattedStringByRemovingCharactersOfString(text, u".,"));
    setBytes(state, text.size());
}
BENCHMARK(BM_reformattedStringByRemovingCharactersOfString);

#if defined(HALVIK_BENCH_WITH_QT)
void BM_qt_QString_simplified(benchmark::State& state) {
    const std::u16string& text = mailText();
    const QString qtext = halvik::bench::toQString(text);
    for (auto _ : state) benchmark::DoNotOptimize(qtext.simplified());
    setBytes(state, text.size());
}
BENCHMARK(BM_qt_QString_simplified);
#endif

void BM_stringByConvertingGermanToEnglishPhonemes(benchmark::State& state) {
    const std::u16string& text = germanProse();
    for (auto _ : state) benchmark::DoNotOptimize(halvik::stringByConvertingGermanToEnglishPhonemes(text));
    setBytes(state, text.size());
}
BENCHMARK(BM_stringByConvertingGermanToEnglishPhonemes);

// Twice the text: the same time per byte shows that the rewrite is linear.
void BM_stringByConvertingGermanToEnglishPhonemes_doubleLength(benchmark::State& state) {
    const std::u16string text = germanProse() + germanProse();
    for (auto _ : state) benchmark::DoNotOptimize(halvik::stringByConvertingGermanToEnglishPhonemes(text));
    setBytes(state, text.size());
}
BENCHMARK(BM_stringByConvertingGermanToEnglishPhonemes_doubleLength);

}  // namespace

BENCHMARK_MAIN();
