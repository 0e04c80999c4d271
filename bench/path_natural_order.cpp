// Sorting 10,000 file names in natural order (each sort moves handles: views, pointers or
// implicitly shared QStrings), beside glibc's strverscmp (neither case- nor
// accent-aware) and Qt's numeric QCollator.
#include <benchmark/benchmark.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/unistr.h>

#include "halvik/path/natural_order.h"
#include "bench_inputs.h"

#if defined(HALVIK_BENCH_WITH_QT)
#include <QCollator>
#include <QString>
#endif

namespace {

const std::vector<std::u16string>& fileNames() {
    static const std::vector<std::u16string> names = [] {
        const std::u16string stems[] = {u"IMG_", u"img_", u"Scan ", u"Äpfel-", u"report v", u"Track ", u"photo", u"Öl "};
        const std::u16string extensions[] = {u".jpg", u".PNG", u".pdf", u".mp3"};
        std::vector<std::u16string> list;
        uint32_t state = 42;
        for (int k = 0; k < 10000; ++k) {
            halvik::bench::nextRandom(state);
            std::u16string name = stems[(state >> 8) % 8];
            for (char c : std::to_string((state >> 12) % 100000)) name += static_cast<char16_t>(c);
            name += extensions[(state >> 4) % 4];
            list.push_back(std::move(name));
        }
        return list;
    }();
    return names;
}

void BM_sort_caseInsensitiveCompareWithLastPathComponent(benchmark::State& state) {
    const std::vector<std::u16string_view> views(fileNames().begin(), fileNames().end());
    for (auto _ : state) {
        std::vector<std::u16string_view> names = views;
        std::sort(names.begin(), names.end(), [](std::u16string_view a, std::u16string_view b) {
            return halvik::caseInsensitiveCompareWithLastPathComponent(a, b) < 0;
        });
        benchmark::DoNotOptimize(names.data());
    }
}
BENCHMARK(BM_sort_caseInsensitiveCompareWithLastPathComponent);

void BM_sort_nonUmlautedCaseInsensitiveCompareWithLastPathComponent(benchmark::State& state) {
    const std::vector<std::u16string_view> views(fileNames().begin(), fileNames().end());
    for (auto _ : state) {
        std::vector<std::u16string_view> names = views;
        std::sort(names.begin(), names.end(), [](std::u16string_view a, std::u16string_view b) {
            return halvik::nonUmlautedCaseInsensitiveCompareWithLastPathComponent(a, b) < 0;
        });
        benchmark::DoNotOptimize(names.data());
    }
}
BENCHMARK(BM_sort_nonUmlautedCaseInsensitiveCompareWithLastPathComponent);

void BM_sort_glibc_strverscmp(benchmark::State& state) {
    std::vector<std::string> utf8;
    for (const std::u16string& name : fileNames()) {
        std::string bytes;
        icu::UnicodeString(false, name.data(), static_cast<int32_t>(name.size())).toUTF8String(bytes);
        utf8.push_back(std::move(bytes));
    }
    std::vector<const char*> pointers;
    for (const std::string& name : utf8) pointers.push_back(name.c_str());
    for (auto _ : state) {
        std::vector<const char*> names = pointers;
        std::sort(names.begin(), names.end(), [](const char* a, const char* b) { return strverscmp(a, b) < 0; });
        benchmark::DoNotOptimize(names.data());
    }
}
BENCHMARK(BM_sort_glibc_strverscmp);

// The same with views as handles, as the halvik sorts move: the handle size alone costs the sort
// time, so this arm compares the comparisons.
void BM_sort_glibc_strverscmp_views(benchmark::State& state) {
    std::vector<std::string> utf8;
    for (const std::u16string& name : fileNames()) {
        std::string bytes;
        icu::UnicodeString(false, name.data(), static_cast<int32_t>(name.size())).toUTF8String(bytes);
        utf8.push_back(std::move(bytes));
    }
    const std::vector<std::string_view> views(utf8.begin(), utf8.end());  // each ends in the string's NUL
    for (auto _ : state) {
        std::vector<std::string_view> names = views;
        std::sort(names.begin(), names.end(),
                  [](std::string_view a, std::string_view b) { return strverscmp(a.data(), b.data()) < 0; });
        benchmark::DoNotOptimize(names.data());
    }
}
BENCHMARK(BM_sort_glibc_strverscmp_views);

#if defined(HALVIK_BENCH_WITH_QT)
void BM_sort_qt_QCollator_numeric(benchmark::State& state) {
    std::vector<QString> qnames;
    for (const std::u16string& name : fileNames())
        qnames.emplace_back(reinterpret_cast<const QChar*>(name.data()), static_cast<int>(name.size()));
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    for (auto _ : state) {
        std::vector<QString> names = qnames;
        std::sort(names.begin(), names.end(), collator);
        benchmark::DoNotOptimize(names.data());
    }
}
BENCHMARK(BM_sort_qt_QCollator_numeric);
#endif

}  // namespace

BENCHMARK_MAIN();
