// UTF-8 <-> UTF-16 on 1 MiB inputs: the library's converters beside ICU's u_strFromUTF8 and
// u_strToUTF8 (and Qt's, where installed), with memcpy of the same bytes as the ceiling.
// Throughput is counted in bytes of input.
#include <benchmark/benchmark.h>
#include <unicode/ustring.h>

#include <cstring>
#include <string>
#include <vector>

#include "halvik/chars/converters.h"

#ifdef HALVIK_BENCH_WITH_QT
#include <QString>
#endif

namespace {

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
    while (text.size() < inputSize)
        for (const char* sentence : sentences) text += sentence;
    // Cut at a character boundary.
    text.resize(inputSize);
    while ((static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
    if (static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
    return text;
}

const std::string& utf8Input(bool ascii) {
    static const std::string mixed = mixedText();
    static const std::string plain = [] {
        std::string text;
        while (text.size() < inputSize) text += "The quick brown fox jumps over the lazy dog. 0123456789\n";
        text.resize(inputSize);
        return text;
    }();
    return ascii ? plain : mixed;
}

std::u16string toUtf16(const std::string& bytes) {
    std::u16string units(bytes.size(), u'\0');
    units.resize(halvik::convertUTF8ToUnicode(bytes.data(), static_cast<uint32_t>(bytes.size()), units.data(),
                                              static_cast<uint32_t>(units.size())));
    return units;
}

const std::u16string& utf16Input(bool ascii) {
    static const std::u16string mixed = toUtf16(utf8Input(false));
    static const std::u16string plain = toUtf16(utf8Input(true));
    return ascii ? plain : mixed;
}

void UTF8ToUTF16_Halvik(benchmark::State& state) {
    const std::string& input = utf8Input(state.range(0) != 0);
    std::vector<char16_t> output(input.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(halvik::convertUTF8ToUnicode(input.data(), static_cast<uint32_t>(input.size()),
                                                              output.data(), static_cast<uint32_t>(output.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

void UTF8ToUTF16_ICU(benchmark::State& state) {
    const std::string& input = utf8Input(state.range(0) != 0);
    std::vector<UChar> output(input.size());
    for (auto _ : state) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = 0;
        benchmark::DoNotOptimize(u_strFromUTF8(output.data(), static_cast<int32_t>(output.size()), &length,
                                               input.data(), static_cast<int32_t>(input.size()), &status));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

void UTF16ToUTF8_Halvik(benchmark::State& state) {
    const std::u16string& input = utf16Input(state.range(0) != 0);
    std::vector<char> output(input.size() * 3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(halvik::convertUnicodeToUTF8(input.data(), static_cast<uint32_t>(input.size()),
                                                              output.data(), static_cast<uint32_t>(output.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size() * 2));
}

void UTF16ToUTF8_ICU(benchmark::State& state) {
    const std::u16string& input = utf16Input(state.range(0) != 0);
    std::vector<char> output(input.size() * 3);
    for (auto _ : state) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = 0;
        benchmark::DoNotOptimize(u_strToUTF8(output.data(), static_cast<int32_t>(output.size()), &length,
                                             input.data(), static_cast<int32_t>(input.size()), &status));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size() * 2));
}

#ifdef HALVIK_BENCH_WITH_QT
void UTF8ToUTF16_Qt(benchmark::State& state) {
    const std::string& input = utf8Input(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(QString::fromUtf8(input.data(), static_cast<int>(input.size())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

void UTF16ToUTF8_Qt(benchmark::State& state) {
    const std::u16string& units = utf16Input(state.range(0) != 0);
    const QString input = QString::fromUtf16(units.data(), static_cast<int>(units.size()));
    for (auto _ : state) benchmark::DoNotOptimize(input.toUtf8());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * units.size() * 2));
}
BENCHMARK(UTF8ToUTF16_Qt)->ArgName("ascii")->Arg(0)->Arg(1);
BENCHMARK(UTF16ToUTF8_Qt)->ArgName("ascii")->Arg(0)->Arg(1);
#endif

void Memcpy(benchmark::State& state) {
    const std::string& input = utf8Input(true);
    std::vector<char> output(input.size());
    for (auto _ : state) {
        std::memcpy(output.data(), input.data(), input.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

}  // namespace

BENCHMARK(UTF8ToUTF16_Halvik)->ArgName("ascii")->Arg(0)->Arg(1);
BENCHMARK(UTF8ToUTF16_ICU)->ArgName("ascii")->Arg(0)->Arg(1);
BENCHMARK(UTF16ToUTF8_Halvik)->ArgName("ascii")->Arg(0)->Arg(1);
BENCHMARK(UTF16ToUTF8_ICU)->ArgName("ascii")->Arg(0)->Arg(1);
BENCHMARK(Memcpy);

BENCHMARK_MAIN();
