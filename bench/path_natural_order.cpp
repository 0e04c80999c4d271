// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Sorting 10,000 file names in natural order (each sort moves handles: views, pointers or
// implicitly shared QStrings), beside glibc's strverscmp (neither case- nor
// accent-aware) and Qt's numeric QCollator.
#include <benchmark/benchmark.h>

#include <string.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/unistr.h>

#include "bench_inputs.h"
#include "halvik/path/natural_order.h"

#if defined(HALVIK_BENCH_WITH_QT)
#include <QCollator>
#include <QString>
#endif

namespace {

// The decimal digits of `value`, at least `width` of them (zero-padded).
std::u16string digits(uint32_t value, std::size_t width) {
    std::u16string text;
    do {
        text.insert(text.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    if (text.size() < width) text.insert(0, width - text.size(), u'0');
    return text;
}

// 10,000 file names as a folder holds them, shuffled: "track7.mp3", "Track10.MP3", "Äpfel 2.txt",
// zero-padded camera and scan numbers, versions such as "1.10", copies such as "name (2)"; most
// without a folder, the digits near the end.
const std::vector<std::u16string>& fileNames() {
    static const std::vector<std::u16string> names = [] {
        uint32_t state = 42;
        const auto draw = [&state](uint32_t below) { return (halvik::bench::nextRandom(state) >> 8) % below; };
        const std::u16string_view stems[] = {u"track", u"Track",      u"Äpfel ",        u"IMG_",  u"img_",
                                             u"Scan ", u"report v1.", u"Öl und Essig ", u"photo", u"Kapitel "};
        const std::u16string_view extensions[] = {u".mp3", u".MP3", u".txt", u".jpg", u".JPG", u".pdf", u".odt"};
        const std::u16string_view folders[] = {u"Music/Album 3/", u"Fotos/2023/", u"/home/anna/Documents/"};
        std::vector<std::u16string> list;
        for (int k = 0; k < 10000; ++k) {
            std::u16string name;
            if (draw(100) < 15) name += folders[draw(3)];
            const uint32_t stem = draw(std::size(stems));
            name += stems[stem];
            const bool padded =
                stems[stem].starts_with(u"IMG") || stems[stem].starts_with(u"img") || stems[stem].starts_with(u"Scan");
            name += digits(draw(padded ? 10000 : 40), padded ? 4 : 1);
            if (draw(100) < 10) name += u" (" + digits(2 + draw(3), 1) + u")";
            name += extensions[draw(std::size(extensions))];
            list.push_back(std::move(name));
        }
        for (std::size_t k = list.size() - 1; k > 0; --k) std::swap(list[k], list[draw(static_cast<uint32_t>(k + 1))]);
        return list;
    }();
    return names;
}

// Sorts views of the names with `compare`, an order of two file names or of two paths.
template <int32_t (*compare)(std::u16string_view, std::optional<std::u16string_view>)>
void BM_sort(benchmark::State& state) {
    const std::vector<std::u16string_view> views(fileNames().begin(), fileNames().end());
    for (auto _ : state) {
        std::vector<std::u16string_view> names = views;
        std::sort(names.begin(), names.end(),
                  [](std::u16string_view a, std::u16string_view b) { return compare(a, b) < 0; });
        benchmark::DoNotOptimize(names.data());
    }
}
BENCHMARK(BM_sort<halvik::caseInsensitiveCompareWithLastPathComponent>)
    ->Name("BM_sort_caseInsensitiveCompareWithLastPathComponent");
BENCHMARK(BM_sort<halvik::nonUmlautedCaseInsensitiveCompareWithLastPathComponent>)
    ->Name("BM_sort_nonUmlautedCaseInsensitiveCompareWithLastPathComponent");
BENCHMARK(BM_sort<halvik::caseInsensitiveCompareLastPathComponent>)
    ->Name("BM_sort_caseInsensitiveCompareLastPathComponent");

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
