// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Single-pass scans of the text library (lines, trimming, word at an index, predicates) beside
// Qt and the standard algorithms on 1 MiB of UTF-16.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "bench_inputs.h"
#include "halvik/chars/character_classes.h"
#include "halvik/text/lines.h"
#include "halvik/text/predicates.h"
#include "halvik/text/trimming.h"
#include "halvik/text/words.h"

#ifdef HALVIK_BENCH_WITH_QT
#include <QVector>  // the lists of QStringRef that splitRef returns
#endif

namespace {

using halvik::bench::codeUnits;
using halvik::bench::setBytes;

// Lines of document prose: every line end of the library, CR LF among them.
void Lines_Halvik(benchmark::State& state) {
    const std::u16string& text = halvik::bench::mixedProse();
    for (auto _ : state) benchmark::DoNotOptimize(halvik::lines(text));
    setBytes(state, text.size());
}
BENCHMARK(Lines_Halvik);

// The standard peer: split on line feeds only, with find.
void Lines_StdFindLineFeed(benchmark::State& state) {
    const std::u16string& text = halvik::bench::mixedProse();
    for (auto _ : state) {
        // Made anew in each iteration, so the growth of the vector is part of the measured time.
        std::vector<std::u16string_view> parts;
        // Taking substr of a view yields views into text, while substr of the string itself would
        // copy the characters of each line.
        const std::u16string_view view = text;
        std::size_t start = 0;
        // The line feed stays with its line, hence feed + 1 - start. For "ab\ncd" the feed is at
        // 2, the part is units 0 to 2, and start moves to 3; the next find fails and ends the
        // loop. A carriage return before the feed stays in the part as well.
        for (std::size_t feed; (feed = view.find(u'\n', start)) != view.npos; start = feed + 1) {
            parts.push_back(view.substr(start, feed + 1 - start));
        }
        // Adds a last line that has no line feed. When the text ends in a feed, start equals the
        // size and no empty line is added; an empty text gives no parts.
        if (start < view.size()) parts.push_back(view.substr(start));
        benchmark::DoNotOptimize(parts);
    }
    setBytes(state, text.size());
}
BENCHMARK(Lines_StdFindLineFeed);

#ifdef HALVIK_BENCH_WITH_QT
void Lines_QtSplitRef(benchmark::State& state) {
    const QString text = halvik::bench::toQString(halvik::bench::mixedProse());
    // splitRef returns references into text, so text has to outlive the result. Unlike the loop
    // with find, it drops the separator and keeps an empty part after a final line feed.
    for (auto _ : state) benchmark::DoNotOptimize(text.splitRef(QLatin1Char('\n')));
    setBytes(state, static_cast<std::size_t>(text.size()));
}
BENCHMARK(Lines_QtSplitRef);
#endif

// Trimming a text that is all blanks but one letter in the middle: both scans cover it all.
std::u16string blanksAroundOneLetter() {
    std::u16string text(codeUnits, u' ');
    // With 8 units the letter would be at index 4, with four blanks before it and three after it.
    text[codeUnits / 2] = u'x';
    return text;
}

void TrimSpacesAndFeeds_Halvik(benchmark::State& state) {
    const std::u16string text = blanksAroundOneLetter();
    for (auto _ : state) benchmark::DoNotOptimize(halvik::stringByTrimmingSpacesAndFeeds(text, true));
    setBytes(state, text.size());
}
BENCHMARK(TrimSpacesAndFeeds_Halvik);

void TrimSpacesAndFeeds_StdFindIfNot(benchmark::State& state) {
    const std::u16string text = blanksAroundOneLetter();
    // Held by reference and looked up once, so the loop times the membership tests and not the
    // access to the set.
    const halvik::CharacterBitmap& white = halvik::whiteCharacterSetRep();
    const auto isWhite = [&white](char16_t c) { return white.contains(c); };
    for (auto _ : state) {
        const auto first = std::find_if_not(text.begin(), text.end(), isWhite);
        // Scans back from the end and stops at first at the latest, so no blank before the letter
        // is read twice. base() turns the reverse iterator into the position after the letter:
        // with 8 units first is 4, last is 5 and the length is 1.
        const auto last = std::find_if_not(text.rbegin(), std::make_reverse_iterator(first), isWhite).base();
        // Dereferencing first is valid because the text holds one letter; on a text of blanks
        // alone first would be the end iterator.
        benchmark::DoNotOptimize(std::u16string_view(&*first, static_cast<std::size_t>(last - first)));
    }
    setBytes(state, text.size());
}
BENCHMARK(TrimSpacesAndFeeds_StdFindIfNot);

#ifdef HALVIK_BENCH_WITH_QT
void TrimSpacesAndFeeds_QtTrimmed(benchmark::State& state) {
    const QString text = halvik::bench::toQString(blanksAroundOneLetter());
    for (auto _ : state) benchmark::DoNotOptimize(text.trimmed());
    // QString also stores UTF-16, so its size is a count of code units like that of the other
    // trimming benchmarks.
    setBytes(state, static_cast<std::size_t>(text.size()));
}
BENCHMARK(TrimSpacesAndFeeds_QtTrimmed);
#endif

// The word around the middle of a text that is one long word.
void WordAtIndex_Halvik(benchmark::State& state) {
    // With no other character in the text, the word reaches both ends and the search has to cover
    // the full length.
    const std::u16string text(codeUnits, u'w');
    for (auto _ : state) benchmark::DoNotOptimize(halvik::getWordRangeAtIndex(text, codeUnits / 2));
    setBytes(state, text.size());
}
BENCHMARK(WordAtIndex_Halvik);

void WordAtIndex_StdFindIf(benchmark::State& state) {
    const std::u16string text(codeUnits, u'w');
    const halvik::CharacterBitmap& alphanumeric = halvik::alphaNumCharacterSetRep();
    // Negated, because find_if has to stop at the first unit outside the word.
    const auto outside = [&alphanumeric](char16_t c) { return !alphanumeric.contains(c); };
    for (auto _ : state) {
        const auto middle = text.begin() + codeUnits / 2;
        const auto end = std::find_if(middle, text.end(), outside);
        // A reverse iterator made from middle refers to the unit before it, so the two searches
        // share no unit. When nothing stops the search, base() of rend() is the beginning of the
        // text.
        const auto start = std::find_if(std::make_reverse_iterator(middle), text.rend(), outside).base();
        // The distance depends on both searches, so neither can be optimised away; here it equals
        // codeUnits.
        benchmark::DoNotOptimize(end - start);
    }
    setBytes(state, text.size());
}
BENCHMARK(WordAtIndex_StdFindIf);

void IsAsciiString_Halvik(benchmark::State& state) {
    const std::u16string text(codeUnits, u'a');
    for (auto _ : state) benchmark::DoNotOptimize(halvik::isAsciiString(std::u16string_view(text)));
    setBytes(state, text.size());
}
BENCHMARK(IsAsciiString_Halvik);

void IsAsciiString_StdAllOf(benchmark::State& state) {
    const std::u16string text(codeUnits, u'a');
    for (auto _ : state) {
        // all_of stops at the first unit above 0x7F, the last ASCII value; a text of the letter a,
        // 0x61, makes it read to the end.
        benchmark::DoNotOptimize(std::all_of(text.begin(), text.end(), [](char16_t c) { return c <= 0x7F; }));
    }
    setBytes(state, text.size());
}
BENCHMARK(IsAsciiString_StdAllOf);

void ContainsWhiteCharacter_Halvik(benchmark::State& state) {
    const std::u16string text(codeUnits, u'a');
    // The text holds no white character, so there is no hit that could end the scan early.
    for (auto _ : state) benchmark::DoNotOptimize(halvik::containsWhiteCharacter(text));
    setBytes(state, text.size());
}
BENCHMARK(ContainsWhiteCharacter_Halvik);

void IsWhiteString_Halvik(benchmark::State& state) {
    // Blanks throughout, the reverse of the text for containsWhiteCharacter: here a unit that is
    // not white would settle the answer early.
    const std::u16string text(codeUnits, u' ');
    for (auto _ : state) benchmark::DoNotOptimize(halvik::isWhiteString(text));
    setBytes(state, text.size());
}
BENCHMARK(IsWhiteString_Halvik);

}  // namespace

BENCHMARK_MAIN();
