// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Composing decomposed prose line by line beside ICU's Normalizer2 writing into one reused
// buffer.
#include <benchmark/benchmark.h>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <string>
#include <vector>

#include "bench_inputs.h"
#include "halvik/text/lines.h"
#include "halvik/text/unicode_forms.h"

namespace {

using halvik::bench::setBytes;

// The lines of the mixed prose in form D, one string per line (line ends kept).
const std::vector<std::u16string>& decomposedLines() {
    // A static local runs this lambda once, on the first call; later callers get a reference to
    // the same vector, valid until the program ends.
    static const std::vector<std::u16string> lines = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
        std::vector<std::u16string> result;
        for (std::u16string_view line : halvik::lines(halvik::bench::mixedProse())) {
            icu::UnicodeString decomposed;
            // Wraps the line as a read-only alias with an explicit length, so the source is not
            // copied first. The result goes to a separate object, as ICU requires.
            nfd->normalize(icu::UnicodeString(false, line.data(), static_cast<int32_t>(line.size())), decomposed,
                           status);
            // Makes an owned copy, since the buffer goes away with decomposed at the end of the
            // iteration.
            result.emplace_back(decomposed.getBuffer(), static_cast<std::size_t>(decomposed.length()));
        }
        return result;
    }();
    return lines;
}

std::size_t totalLength(const std::vector<std::u16string>& lines) {
    std::size_t length = 0;
    // Counts code units after decomposition, so U+00E9 adds 2, as e and U+0301.
    for (const std::u16string& line : lines) length += line.size();
    return length;
}

void NormalizedStringPerLine_Halvik(benchmark::State& state) {
    const std::vector<std::u16string>& lines = decomposedLines();
    for (auto _ : state) {
        // DoNotOptimize is applied per line, so no single call can be dropped as unused.
        for (const std::u16string& line : lines) benchmark::DoNotOptimize(halvik::normalizedString(line));
    }
    setBytes(state, totalLength(lines));
}
BENCHMARK(NormalizedStringPerLine_Halvik);

void NormalizedStringPerLine_IcuNormalizer2(benchmark::State& state) {
    const std::vector<std::u16string>& lines = decomposedLines();
    UErrorCode status = U_ZERO_ERROR;
    // A shared instance owned by ICU, fetched before timing starts and not to be deleted.
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString buffer;
    for (auto _ : state) {
        for (const std::u16string& line : lines) {
            // Overwrites what the previous line left in buffer while its storage can be reused,
            // which keeps allocation out of most of the measured work.
            nfc->normalize(icu::UnicodeString(false, line.data(), static_cast<int32_t>(line.size())), buffer, status);
            benchmark::DoNotOptimize(buffer.getBuffer());
        }
    }
    setBytes(state, totalLength(lines));
}
BENCHMARK(NormalizedStringPerLine_IcuNormalizer2);

}  // namespace

BENCHMARK_MAIN();
