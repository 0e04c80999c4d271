// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// UTF-8 <-> UTF-16 on 1 MiB inputs: the library's raw-buffer converters beside ICU's
// u_strFromUTF8 and u_strToUTF8 and simdutf's own calls (the library's copy of simdutf, built into
// this binary apart from the library), its string-making conversions beside Qt's and beside
// simdutf's calls into a result allocated as the library's, with memcpy of the same bytes as the
// ceiling. Throughput is counted in bytes of input.
#include <benchmark/benchmark.h>
#include <simdutf.h>
#include <unicode/ustring.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench_inputs.h"
#include "halvik/chars/converters.h"
#include "halvik/unicode/encodings.h"

#ifdef HALVIK_BENCH_WITH_QT
#include <QString>
#endif

namespace {

// Times each converter over the same four texts, so that rows with the same input name can be
// compared directly. utf8Input and utf16Input build the texts on first use and hand out
// references; a benchmark function fetches its text before its timing loop, so building it is not
// timed. Some functions write into one buffer allocated before the loop and measure conversion
// alone, while the string-making ones create a new result in every iteration and pay for its
// allocation too. Macros register the functions, and the main function at the end runs them.
constexpr std::size_t inputSize = 1 << 20;

// Sentences of several scripts, mostly Latin as in the pages and mails the library handles:
// about 60 % of the bytes ASCII, the rest 2-, 3- and 4-byte sequences.
std::string mixedText() {
    const char* const sentences[] = {
        "The quick brown fox jumps over the lazy dog, and then it runs back home again. ",
        "Größere Änderungen an der Übersetzung folgen später; schöne Grüße aus München. ",
        "Le cœur a ses raisons que la raison ne connaît point, dit-il à l'élève. ",
        "Съешь же ещё этих мягких французских булок, да выпей чаю. ",
        "Ξεσκεπάζω την ψυχοφθόρα βδελυγμία. ",
        "我能吞下玻璃而不伤身体。 ",
        "いろはにほへと ちりぬるを わかよたれそ つねならむ。 ",
        "Emoji between words 😀 🎉 and 👍 end here. ",
        "Plain ASCII again: 0123456789, mail headers, paths like /usr/local/share/doc. ",
    };
    std::string text;
    // The size is tested only between passes over the whole list, so the text overshoots and is
    // cut back below.
    while (text.size() < inputSize)
        for (const char* sentence : sentences) text += sentence;
    // Cut at a character boundary.
    text.resize(inputSize);
    while ((static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
    // The loop above has removed the trailing continuation bytes, so a lead byte left here has
    // lost its sequence and must go too. A cut that leaves E2 82 drops 82, then E2. A complete
    // character at the end is dropped as well, so the text may be up to 4 bytes shorter than
    // inputSize, but it stays well-formed, which the strict converters need.
    if (static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
    return text;
}

// The inputs: multi-script sentences, repeated ASCII, and the mixed and the ASCII document prose
// of bench_inputs.h.
enum class Input { scripts, ascii, mixedProse, asciiProse };

// Registers `function` once per input.
#define BENCHMARK_ON_EVERY_INPUT(function)                      \
    BENCHMARK_CAPTURE(function, scripts, Input::scripts);       \
    BENCHMARK_CAPTURE(function, ascii, Input::ascii);           \
    BENCHMARK_CAPTURE(function, mixedProse, Input::mixedProse); \
    BENCHMARK_CAPTURE(function, asciiProse, Input::asciiProse)

// Three bytes per unit is the worst case: a unit up to U+FFFF takes at most 3 bytes, and a
// surrogate pair takes 4 for its two units. The buffer is then cut to the length ICU reports.
std::string toUtf8(const std::u16string& units) {
    std::string bytes(units.size() * 3, '\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strToUTF8(bytes.data(), static_cast<int32_t>(bytes.size()), &length, units.data(),
                static_cast<int32_t>(units.size()), &status);
    bytes.resize(static_cast<std::size_t>(length));
    return bytes;
}

// One unit per byte is always enough: sequences of 1, 2 and 3 bytes give one unit and those of 4
// bytes give two. The input must be well-formed, as u_strFromUTF8 stops with an error at an
// ill-formed sequence instead of replacing it.
std::u16string toUtf16(const std::string& bytes) {
    std::u16string units(bytes.size(), u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(units.data(), static_cast<int32_t>(units.size()), &length, bytes.data(),
                  static_cast<int32_t>(bytes.size()), &status);
    // For ASCII the length equals the capacity, which leaves no room for a terminating NUL. ICU
    // reports that as a warning, not a failure, and the length is still right.
    units.resize(static_cast<std::size_t>(length));
    return units;
}

// The first call builds all four texts, whichever one is asked for; later calls only pick a
// reference, which stays valid until the program ends. The texts differ in size: ascii is exactly
// 1 MiB, asciiProse 524288 bytes (one per code unit). Compare throughput between inputs, not time
// per iteration.
const std::string& utf8Input(Input input) {
    static const std::string scripts = mixedText();
    static const std::string ascii = [] {
        std::string text;
        while (text.size() < inputSize) text += "The quick brown fox jumps over the lazy dog. 0123456789\n";
        // Any cut is a character boundary here, since every character is one byte.
        text.resize(inputSize);
        return text;
    }();
    static const std::string mixedProse = toUtf8(halvik::bench::mixedProse());
    static const std::string asciiProse = toUtf8(halvik::bench::asciiProse());
    switch (input) {
        case Input::scripts: return scripts;
        case Input::ascii: return ascii;
        case Input::mixedProse: return mixedProse;
        // Leaves the switch for the return below, so that every path returns a value without a
        // default case.
        case Input::asciiProse: break;
    }
    return asciiProse;
}

// The first two texts are decoded from their UTF-8 forms, the other two are the UTF-16 originals
// that utf8Input encodes. Either way both directions work on the same characters. The ascii text
// doubles to 2 MiB here.
const std::u16string& utf16Input(Input input) {
    static const std::u16string scripts = toUtf16(utf8Input(Input::scripts));
    static const std::u16string ascii = toUtf16(utf8Input(Input::ascii));
    switch (input) {
        case Input::scripts: return scripts;
        case Input::ascii: return ascii;
        case Input::mixedProse: return halvik::bench::mixedProse();
        case Input::asciiProse: break;
    }
    return halvik::bench::asciiProse();
}

void UTF8ToUTF16_Halvik(benchmark::State& state, Input which) {
    const std::string& input = utf8Input(which);
    // Sized for the worst case of one unit per byte and allocated once, outside the timing.
    std::vector<char16_t> output(input.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(halvik::convertUTF8ToUnicode(input.data(), static_cast<uint32_t>(input.size()),
                                                              output.data(), static_cast<uint32_t>(output.size())));
        // Makes the compiler treat memory as read and changed, so that the writes of one iteration
        // can't be merged with those of the next.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

void UTF8ToUTF16_ICU(benchmark::State& state, Input which) {
    const std::string& input = utf8Input(which);
    std::vector<UChar> output(input.size());
    for (auto _ : state) {
        // Reset in every iteration, because ICU functions return at once when they are handed a
        // status that already holds a failure.
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = 0;
        benchmark::DoNotOptimize(u_strFromUTF8(output.data(), static_cast<int32_t>(output.size()), &length,
                                               input.data(), static_cast<int32_t>(input.size()), &status));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

void UTF16ToUTF8_Halvik(benchmark::State& state, Input which) {
    const std::u16string& input = utf16Input(which);
    std::vector<char> output(input.size() * 3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(halvik::convertUnicodeToUTF8(input.data(), static_cast<uint32_t>(input.size()),
                                                              output.data(), static_cast<uint32_t>(output.size())));
        benchmark::ClobberMemory();
    }
    // Two bytes per code unit, so that the rate counts the UTF-16 input and not the UTF-8 output.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size() * 2));
}

void UTF16ToUTF8_ICU(benchmark::State& state, Input which) {
    const std::u16string& input = utf16Input(which);
    std::vector<char> output(input.size() * 3);
    for (auto _ : state) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = 0;
        benchmark::DoNotOptimize(u_strToUTF8(output.data(), static_cast<int32_t>(output.size()), &length, input.data(),
                                             static_cast<int32_t>(input.size()), &status));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size() * 2));
}

void UTF8ToUTF16_simdutf(benchmark::State& state, Input which) {
    const std::string& input = utf8Input(which);
    // simdutf takes no output capacity, so this size alone keeps its writes in bounds; one unit
    // per byte covers any input.
    std::vector<char16_t> output(input.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(simdutf::convert_utf8_to_utf16_with_errors(input.data(), input.size(), output.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

void UTF16ToUTF8_simdutf(benchmark::State& state, Input which) {
    const std::u16string& input = utf16Input(which);
    // Three bytes per unit again, as the call is given no capacity to check against.
    std::vector<char> output(input.size() * 3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(simdutf::convert_utf16_to_utf8_with_errors(input.data(), input.size(), output.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size() * 2));
}

// The string-making conversions, which size and allocate their result as Qt's do.
void DecodeUtf8Replacing_Halvik(benchmark::State& state, Input which) {
    const std::string& input = utf8Input(which);
    // The result is made and destroyed within each iteration, so allocation is part of the time.
    for (auto _ : state) benchmark::DoNotOptimize(halvik::decodeUtf8Replacing(input));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

void EncodeUtf8Replacing_Halvik(benchmark::State& state, Input which) {
    const std::u16string& input = utf16Input(which);
    for (auto _ : state) benchmark::DoNotOptimize(halvik::encodeUtf8Replacing(input));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size() * 2));
}

// simdutf's calls into results allocated as the library allocates them: one unit per byte, three
// bytes per unit, not filled first.
void DecodeUtf8_simdutf(benchmark::State& state, Input which) {
    // The callback's return value becomes the string's length. On success `count` is the number of
    // units written, but on an error it is the position in the input, so this relies on
    // well-formed text.
    const std::string& input = utf8Input(which);
    for (auto _ : state) {
        std::u16string text;
        text.resize_and_overwrite(input.size(), [&](char16_t* units, std::size_t) {
            return simdutf::convert_utf8_to_utf16_with_errors(input.data(), input.size(), units).count;
        });
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

// This simdutf call returns the number of bytes written directly, with no error to report: an
// unpaired surrogate becomes U+FFFD, whose 3 bytes still fit the allowance of three per unit.
void EncodeUtf8_simdutf(benchmark::State& state, Input which) {
    const std::u16string& input = utf16Input(which);
    for (auto _ : state) {
        std::string bytes;
        bytes.resize_and_overwrite(input.size() * 3, [&](char* out, std::size_t) {
            return simdutf::convert_utf16_to_utf8_with_replacement(input.data(), input.size(), out);
        });
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size() * 2));
}

#ifdef HALVIK_BENCH_WITH_QT
// Makes a new QString in every iteration, so its counterpart is DecodeUtf8Replacing_Halvik, not
// the raw-buffer converters.
void UTF8ToUTF16_Qt(benchmark::State& state, Input which) {
    const std::string& input = utf8Input(which);
    for (auto _ : state) benchmark::DoNotOptimize(QString::fromUtf8(input.data(), static_cast<int>(input.size())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

void UTF16ToUTF8_Qt(benchmark::State& state, Input which) {
    const std::u16string& units = utf16Input(which);
    // Built before the loop, so that only toUtf8 and the allocation of its result are timed.
    const QString input = QString::fromUtf16(units.data(), static_cast<int>(units.size()));
    for (auto _ : state) benchmark::DoNotOptimize(input.toUtf8());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * units.size() * 2));
}
BENCHMARK_ON_EVERY_INPUT(UTF8ToUTF16_Qt);
BENCHMARK_ON_EVERY_INPUT(UTF16ToUTF8_Qt);
#endif

// Takes no input argument and is registered once, since the cost of a copy depends on the number
// of bytes and not on their values.
void Memcpy(benchmark::State& state) {
    const std::string& input = utf8Input(Input::ascii);
    std::vector<char> output(input.size());
    for (auto _ : state) {
        std::memcpy(output.data(), input.data(), input.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

}  // namespace

// Each line registers four runs, named after the function and the input, as in
// UTF8ToUTF16_Halvik/scripts. Runs follow the order of registration, which keeps the rivals for
// one conversion next to each other in the report.
BENCHMARK_ON_EVERY_INPUT(UTF8ToUTF16_Halvik);
BENCHMARK_ON_EVERY_INPUT(UTF8ToUTF16_simdutf);
BENCHMARK_ON_EVERY_INPUT(UTF8ToUTF16_ICU);
BENCHMARK_ON_EVERY_INPUT(UTF16ToUTF8_Halvik);
BENCHMARK_ON_EVERY_INPUT(UTF16ToUTF8_simdutf);
BENCHMARK_ON_EVERY_INPUT(UTF16ToUTF8_ICU);
BENCHMARK_ON_EVERY_INPUT(DecodeUtf8Replacing_Halvik);
BENCHMARK_ON_EVERY_INPUT(DecodeUtf8_simdutf);
BENCHMARK_ON_EVERY_INPUT(EncodeUtf8Replacing_Halvik);
BENCHMARK_ON_EVERY_INPUT(EncodeUtf8_simdutf);
BENCHMARK(Memcpy);

BENCHMARK_MAIN();
