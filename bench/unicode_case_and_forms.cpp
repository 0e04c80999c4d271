// Whole-text lower-casing of document prose beside ICU's root-locale u_strToLower and Qt's
// QString::toLower(), and composing decomposed prose line by line beside ICU's Normalizer2
// writing into one reused buffer.
#include <benchmark/benchmark.h>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <string>
#include <vector>

#include "halvik/text/lines.h"
#include "halvik/text/unicode_forms.h"
#include "halvik/unicode/case_mapping.h"
#include "bench_inputs.h"

namespace {

using halvik::bench::setBytes;

// Document prose: mixed (argument ascii 0) or ASCII (ascii 1).
const std::u16string& documentText(benchmark::State& state) {
    // range(0) is the value given to Arg at registration, so a benchmark that calls this has to be
    // registered with an argument. Both branches have to yield strings that outlive the call,
    // since a reference is returned.
    return state.range(0) != 0 ? halvik::bench::asciiProse() : halvik::bench::mixedProse();
}

void LowercaseString_Halvik(benchmark::State& state) {
    const std::u16string& text = documentText(state);
    for (auto _ : state) benchmark::DoNotOptimize(halvik::lowercaseString(text));
    setBytes(state, text.size());
}
// Registers two runs, reported with the suffixes ascii:0 for the mixed prose and ascii:1 for the
// ASCII prose.
BENCHMARK(LowercaseString_Halvik)->ArgName("ascii")->Arg(0)->Arg(1);

void LowercaseString_IcuStrToLower(benchmark::State& state) {
    const std::u16string& text = documentText(state);
    // Allocated once, so the loop times the mapping alone. The 16 spare units allow for growth, as
    // U+0130 lowers to two units; a result beyond the capacity makes ICU report an overflow and
    // return the length it needs.
    std::u16string out(text.size() + 16, u'\0');
    for (auto _ : state) {
        // A fresh status for each call, since ICU does nothing when it is passed one that already
        // holds a failure.
        UErrorCode status = U_ZERO_ERROR;
        benchmark::DoNotOptimize(u_strToLower(out.data(), static_cast<int32_t>(out.size()), text.data(),
                                              static_cast<int32_t>(text.size()), "", &status));
    }
    setBytes(state, text.size());
}
BENCHMARK(LowercaseString_IcuStrToLower)->ArgName("ascii")->Arg(0)->Arg(1);

#ifdef HALVIK_BENCH_WITH_QT
void LowercaseString_QtToLower(benchmark::State& state) {
    // Converted before the loop, so the time covers toLower() and the new string it returns.
    const QString text = halvik::bench::toQString(documentText(state));
    for (auto _ : state) benchmark::DoNotOptimize(text.toLower());
    setBytes(state, static_cast<std::size_t>(text.size()));
}
BENCHMARK(LowercaseString_QtToLower)->ArgName("ascii")->Arg(0)->Arg(1);
#endif

// The lines of the mixed prose in form D, one string per line (line ends kept).
const std::vector<std::u16string>& decomposedLines() {
    // Decomposed on the first call and then shared; the benchmarks call this ahead of their loops,
    // so the preparation is not timed.
    static const std::vector<std::u16string> lines = [] {
        UErrorCode status = U_ZERO_ERROR;
        // The instance belongs to ICU and must not be deleted.
        const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
        std::vector<std::u16string> result;
        for (std::u16string_view line : halvik::lines(halvik::bench::mixedProse())) {
            icu::UnicodeString decomposed;
            // The constructor with false makes a read-only alias of the line without copying it.
            // The length is needed because a line inside the text has no NUL after it, and the
            // text has to stay alive during the call.
            nfd->normalize(icu::UnicodeString(false, line.data(), static_cast<int32_t>(line.size())), decomposed,
                           status);
            // Copies the units out, because decomposed is destroyed at the end of the iteration. A
            // line may get longer: U+00E9 becomes e and U+0301, two units for one.
            result.emplace_back(decomposed.getBuffer(), static_cast<std::size_t>(decomposed.length()));
        }
        return result;
    }();
    return lines;
}

std::size_t totalLength(const std::vector<std::u16string>& lines) {
    std::size_t length = 0;
    for (const std::u16string& line : lines) length += line.size();
    return length;
}

void NormalizedStringPerLine_Halvik(benchmark::State& state) {
    const std::vector<std::u16string>& lines = decomposedLines();
    for (auto _ : state) {
        for (const std::u16string& line : lines) benchmark::DoNotOptimize(halvik::normalizedString(line));
    }
    // The sum over the decomposed lines, which is what one iteration reads; the composed prose can
    // be shorter.
    setBytes(state, totalLength(lines));
}
BENCHMARK(NormalizedStringPerLine_Halvik);

void NormalizedStringPerLine_IcuNormalizer2(benchmark::State& state) {
    const std::vector<std::u16string>& lines = decomposedLines();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // Outside the loops so that its storage can be reused from line to line.
    icu::UnicodeString buffer;
    for (auto _ : state) {
        for (const std::u16string& line : lines) {
            // normalize replaces the contents of buffer, so the lines do not pile up in it. Source
            // and destination must be different objects.
            nfc->normalize(icu::UnicodeString(false, line.data(), static_cast<int32_t>(line.size())), buffer, status);
            benchmark::DoNotOptimize(buffer.getBuffer());
        }
    }
    setBytes(state, totalLength(lines));
}
BENCHMARK(NormalizedStringPerLine_IcuNormalizer2);

}  // namespace

BENCHMARK_MAIN();
