// Deterministic inputs of 1 Mi code units for the text benchmarks: prose of a word list joined by
// spaces and line ends, the same on every run.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace halvik::bench {

inline constexpr std::size_t inputLength = 1 << 20;  // code units (2 MiB)

// Words drawn by a fixed linear congruential sequence, separated by one space, a line feed
// after every `wordsPerLine` words and an empty line after every `linesPerParagraph` lines.
inline std::u16string prose(std::initializer_list<std::u16string_view> words, unsigned wordsPerLine = 11,
                            unsigned linesPerParagraph = 6) {
    std::u16string text;
    text.reserve(inputLength + 64);
    uint32_t state = 12345;
    unsigned word = 0;
    while (text.size() < inputLength) {
        state = state * 1664525u + 1013904223u;
        text += *(words.begin() + (state >> 8) % words.size());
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
    static const std::u16string text = prose({u"Die", u"Straße", u"führt", u"über", u"große", u"Brücken", u"und",
                                              u"schöne", u"Täler", u"ich", u"habe", u"heute", u"keinen", u"Müller",
                                              u"gesehen", u"aber", u"eine", u"Frage", u"wurde", u"gestellt,", u"während",
                                              u"Äpfel", u"Öfen", u"Zeit", u"sind", u"für", u"uns", u"1984", u"3+4=7"});
    return text;
}

inline const std::u16string& frenchAccentedProse() {
    static const std::u16string text = prose({u"Crème", u"brûlée", u"façade", u"élève", u"où", u"garçon", u"à",
                                              u"Noël", u"naïve", u"déjà", u"être", u"Ærø", u"Škoda", u"Łódź", u"the",
                                              u"quick", u"brown", u"fox", u"ÉCOLE", u"Über"});
    return text;
}

// Mail text: lines of about 70 code units ended by CR LF, with quoted and listed lines, a double
// space after some sentences, tabs and indented lines among ordinary words.
inline const std::u16string& mailText() {
    static const std::u16string text = [] {
        std::u16string t = prose({u"Hello", u"world,", u"the", u"meeting", u"is", u"at", u"10.", u"Thanks", u"for",
                                  u"your", u"message", u"about", u"tomorrow.  See", u"you", u"then,", u"regards", u"and",
                                  u"please", u"bring", u"the\tnotes", u"\r\n> quoted", u"\r\n- item", u"\r\n  indented"},
                                 12, 5);
        return t;
    }();
    return text;
}

}  // namespace halvik::bench
