#include "halvik/text/folding.h"

#include <algorithm>

#include "halvik/chars/case_tables.h"
#include "halvik/unicode/normalization.h"

namespace halvik {
namespace {

// Code units below U+0300 are all in form C and none of them composes with what precedes it, so a
// text made only of them is already composed and needs no normalization pass.
bool surelyComposed(std::u16string_view text) {
    unichar highest = 0;
    for (unichar c : text) highest = std::max(highest, c);
    return highest < 0x300;
}

// The composed text with `fold` applied to each code unit, written once into the result.
template <typename Fold>
std::u16string composedAndFolded(std::u16string_view text, Fold fold) {
    std::u16string result;
    if (surelyComposed(text)) {
        result.resize(text.size());
        std::transform(text.begin(), text.end(), result.begin(), fold);
    } else {
        result = normalized(text, NormalizationForm::C);
        std::transform(result.begin(), result.end(), result.begin(), fold);
    }
    return result;
}

std::u16string foldedByTable(std::u16string_view text, const unichar* table) {
    return composedAndFolded(text, [table](unichar c) { return table[c]; });
}

enum class AsciiCase { keep, lower, upper };

// The umlaut letter when it is ASCII, with only 'A'..'Z' or 'a'..'z' changing case; else a space.
template <AsciiCase letterCase>
std::u16string foldedToAscii(std::u16string_view text) {
    const unichar* umlauts = initUmlautsCharsTable();
    return composedAndFolded(text, [umlauts](unichar c) -> unichar {
        const unichar u = umlauts[c];
        if (u > 0x7F) return u' ';
        if (letterCase == AsciiCase::lower && u >= u'A' && u <= u'Z') return static_cast<unichar>(u + (u'a' - u'A'));
        if (letterCase == AsciiCase::upper && u >= u'a' && u <= u'z') return static_cast<unichar>(u - (u'a' - u'A'));
        return u;
    });
}

}  // namespace

std::u16string nonUmlautedString(std::u16string_view text) { return foldedByTable(text, initUmlautsCharsTable()); }

std::u16string lowercaseNonUmlautedString(std::u16string_view text) {
    return foldedByTable(text, initLowerUmlautsCharsTable());
}

std::u16string uppercaseNonUmlautedString(std::u16string_view text) {
    return foldedByTable(text, initUpperUmlautsCharsTable());
}

std::u16string asciiString(std::u16string_view text) { return foldedToAscii<AsciiCase::keep>(text); }

std::u16string lowercaseAsciiString(std::u16string_view text) { return foldedToAscii<AsciiCase::lower>(text); }

std::u16string uppercaseAsciiString(std::u16string_view text) { return foldedToAscii<AsciiCase::upper>(text); }

}  // namespace halvik
