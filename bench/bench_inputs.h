// Shared 1 MiB inputs of the text benchmarks.
#pragma once

#include <cstddef>
#include <string>

#ifdef HALVIK_BENCH_WITH_QT
#include <QString>
#include <QVector>
#endif

namespace halvik::bench {

// 1 MiB of UTF-16: 524288 code units.
inline constexpr std::size_t codeUnits = std::size_t{1} << 19;

// Prose cut into lines of about 60 code units, with runs of blanks here and there.
inline std::u16string prose() {
    static const std::u16string words[] = {u"The",  u"quick", u"brown", u"fox",    u"jumps", u"over",
                                           u"the",  u"lazy",  u"dog",   u"while",  u"some",  u"text",
                                           u"flows", u"past", u"\u00FCber", u"caf\u00E9", u"and",   u"on"};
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

#ifdef HALVIK_BENCH_WITH_QT
inline QString toQString(const std::u16string& text) {
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<int>(text.size()));
}
#endif

}  // namespace halvik::bench
