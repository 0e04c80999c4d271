// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Inputs and helpers shared by the benchmarks: deterministic texts, the same on every run, and
// the throughput count of a run over UTF-16 text.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#ifdef HALVIK_BENCH_WITH_QT
#include <QString>
#endif

namespace halvik::bench {

// 1 MiB of UTF-16: 524288 code units.
inline constexpr std::size_t codeUnits = std::size_t{1} << 19;
// 1 Mi code units (2 MiB).
inline constexpr std::size_t inputLength = std::size_t{1} << 20;

// One step of the fixed linear congruential sequence every generator draws from; returns the
// new state.
inline uint32_t nextRandom(uint32_t& state) { return state = state * 1664525u + 1013904223u; }

// Counts `units` UTF-16 code units, two bytes each, per iteration as the bytes processed.
inline void setBytes(benchmark::State& state, std::size_t units) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(units * 2));
}

// `codeUnits` of prose cut into lines of about 60 code units (some ended by CR LF), with runs of
// blanks here and there.
inline std::u16string prose() {
    static const std::u16string words[] = {u"The",   u"quick", u"brown",     u"fox",       u"jumps", u"over",
                                           u"the",   u"lazy",  u"dog",       u"while",     u"some",  u"text",
                                           u"flows", u"past",  u"\u00FCber", u"caf\u00E9", u"and",   u"on"};
    std::u16string text;
    text.reserve(codeUnits + 64);
    std::size_t column = 0;
    for (std::size_t i = 0; text.size() < codeUnits; ++i) {
        const std::u16string& word = words[(i * 7 + i / 3) % std::size(words)];
        text += word;
        column += word.size();
        if (column > 60) {
            text += (i % 5 == 0) ? u"\r\n" : u"\n";
            column = 0;
        } else {
            text += (i % 9 == 0) ? u"  \t " : u" ";
        }
    }
    text.resize(codeUnits);
    return text;
}

// `inputLength` code units of words drawn by nextRandom, separated by one space, a line feed
// after every `wordsPerLine` words and an empty line after every `linesPerParagraph` lines.
inline std::u16string proseOfWords(std::initializer_list<std::u16string_view> words, unsigned wordsPerLine = 11,
                                   unsigned linesPerParagraph = 6) {
    std::u16string text;
    text.reserve(inputLength + 64);
    uint32_t state = 12345;
    unsigned word = 0;
    while (text.size() < inputLength) {
        text += *(words.begin() + (nextRandom(state) >> 8) % words.size());
        ++word;
        if (word % (wordsPerLine * linesPerParagraph) == 0) {
            text += u"\n\n";
        } else if (word % wordsPerLine == 0) {
            text += u'\n';
        } else {
            text += u' ';
        }
    }
    text.resize(inputLength);
    return text;
}

inline const std::u16string& germanProse() {
    static const std::u16string text =
        proseOfWords({u"Die",   u"Straße", u"führt", u"über",      u"große",   u"Brücken", u"und",     u"schöne",
                      u"Täler", u"ich",    u"habe",  u"heute",     u"keinen",  u"Müller",  u"gesehen", u"aber",
                      u"eine",  u"Frage",  u"wurde", u"gestellt,", u"während", u"Äpfel",   u"Öfen",    u"Zeit",
                      u"sind",  u"für",    u"uns",   u"1984",      u"3+4=7"});
    return text;
}

inline const std::u16string& frenchAccentedProse() {
    static const std::u16string text = proseOfWords(
        {u"Crème", u"brûlée", u"façade", u"élève", u"où",  u"garçon", u"à",     u"Noël", u"naïve", u"déjà",
         u"être",  u"Ærø",    u"Škoda",  u"Łódź",  u"the", u"quick",  u"brown", u"fox",  u"ÉCOLE", u"Über"});
    return text;
}

// Mail text: lines of about 70 code units ended by CR LF, with quoted and listed lines, a double
// space after some sentences, tabs and indented lines among ordinary words.
inline const std::u16string& mailText() {
    static const std::u16string text = proseOfWords({u"Hello",
                                                     u"world,",
                                                     u"the",
                                                     u"meeting",
                                                     u"is",
                                                     u"at",
                                                     u"10.",
                                                     u"Thanks",
                                                     u"for",
                                                     u"your",
                                                     u"message",
                                                     u"about",
                                                     u"tomorrow.  See",
                                                     u"you",
                                                     u"then,",
                                                     u"regards",
                                                     u"and",
                                                     u"please",
                                                     u"bring",
                                                     u"the\tnotes",
                                                     u"\r\n> quoted",
                                                     u"\r\n- item",
                                                     u"\r\n  indented"},
                                                    12, 5);
    return text;
}

// `codeUnits` of prose in the shape of real documents: words drawn by nextRandom from `words`,
// lines of 40 to 90 code units of which some are indented or end in blanks, mostly single spaces
// between words and now and then a run of spaces and tabs, blank and whitespace-only lines, 30 %
// of the line ends CR LF. The text begins and ends with blanks.
inline std::u16string documentProse(std::initializer_list<std::u16string_view> words) {
    const auto pick = [&words](uint32_t& state) { return *(words.begin() + (nextRandom(state) >> 8) % words.size()); };
    const auto percent = [](uint32_t& state) { return (nextRandom(state) >> 8) % 100; };
    std::u16string text = u" \t  ";
    text.reserve(codeUnits + 128);
    uint32_t state = 2024;
    while (text.size() < codeUnits) {
        const uint32_t kind = percent(state);
        if (kind < 4) {
            // a blank line
        } else if (kind < 7) {
            text += u"  \t ";
        } else {
            if (percent(state) < 10) text += (percent(state) < 50) ? u"    " : u"\t";
            const std::size_t lineStart = text.size();
            const std::size_t width = 40 + (nextRandom(state) >> 8) % 51;
            text += pick(state);
            while (text.size() - lineStart < width) {
                text += (percent(state) < 8) ? u"  \t " : u" ";
                text += pick(state);
            }
            if (percent(state) < 10) text += u" \t";
        }
        text += (percent(state) < 30) ? u"\r\n" : u"\n";
    }
    text.resize(codeUnits - 3);
    text += u" \t ";
    return text;
}

// English and German prose with umlauts, sharp s, accented letters, German quotes and dashes.
inline const std::u16string& mixedProse() {
    static const std::u16string text =
        documentProse({u"The",    u"quick", u"brown", u"fox",     u"and",   u"the",     u"of",     u"was",    u"said",
                       u"little", u"house", u"river", u"morning", u"über",  u"Straße",  u"führt",  u"Brücke", u"schön",
                       u"Größe",  u"Öl",    u"Äpfel", u"Übung",   u"heiß",  u"Café",    u"résumé", u"École",  u"Élan",
                       u"„Guten", u"Tag“",  u"—",     u"während", u"für",   u"gesehen", u"müssen", u"weiß",   u"Zeit",
                       u"und",    u"die",   u"der",   u"nicht",   u"2024,", u"well."});
    return text;
}

// The same shape in ASCII, every word of mixedProse spelt without its accents.
inline const std::u16string& asciiProse() {
    static const std::u16string text = documentProse(
        {u"The",     u"quick", u"brown",  u"fox",      u"and",   u"the",     u"of",      u"was",     u"said",
         u"little",  u"house", u"river",  u"morning",  u"ueber", u"Strasse", u"fuehrt",  u"Bruecke", u"schoen",
         u"Groesse", u"Oel",   u"Aepfel", u"Uebung",   u"heiss", u"Cafe",    u"resume",  u"Ecole",   u"Elan",
         u"\"Guten", u"Tag\"", u"-",      u"waehrend", u"fuer",  u"gesehen", u"muessen", u"weiss",   u"Zeit",
         u"und",     u"die",   u"der",    u"nicht",    u"2024,", u"well."});
    return text;
}

// The document prose a benchmark's argument `ascii` picks: mixed prose for 0, ASCII prose for 1.
inline const std::u16string& documentProseOf(const benchmark::State& state) {
    return state.range(0) != 0 ? asciiProse() : mixedProse();
}

// `inputLength` code units of the values 0-255 (every Latin-1 character, controls included).
inline const std::u16string& latin1Text() {
    static const std::u16string text = [] {
        std::u16string t(inputLength, u'\0');
        uint32_t state = 7;
        for (char16_t& c : t) c = static_cast<char16_t>(nextRandom(state) >> 24);
        return t;
    }();
    return text;
}

#ifdef HALVIK_BENCH_WITH_QT
inline QString toQString(std::u16string_view text) {
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<int>(text.size()));
}
#endif

}  // namespace halvik::bench
