#include "halvik/text/mail_reflow.h"

#include "halvik/chars/character_classes.h"
#include "halvik/text/blanks.h"
#include "halvik/text/lines.h"
#include "halvik/text/replacing.h"
#include "halvik/text/trimming.h"

namespace halvik {
namespace {

// A line starting with one of these keeps the single line break before it (quotes, lists, code).
constexpr bool keepsBreakBefore(char16_t c) {
    return c == u'/' || c == u'>' || c == u'}' || c == u' ' || c == u'-';
}

}  // namespace

std::u16string reformattedMailing(std::u16string_view text) {
    const CharacterBitmap& space = spaceCharacterSetRep();
    const CharacterBitmap& white = whiteCharacterSetRep();
    const std::size_t n = text.size();
    std::u16string out;
    out.reserve(n);  // every step writes at most what it reads
    std::size_t i = 0;
    while (i < n) {
        std::size_t breaks = 0;
        while (i < n && isFeed(text[i])) {
            const bool crLf = text[i] == u'\r' && i + 1 < n && text[i + 1] == u'\n';
            i += crLf ? 2u : 1u;
            ++breaks;
        }
        if (breaks >= 2) {
            out += u"\n\n";
        } else if (breaks == 1 && i < n) {
            if (keepsBreakBefore(text[i])) {
                out += u'\n';
            } else if (!out.empty() && !white.contains(out.back())) {
                out += u' ';
            }
        }
        if (i == n) break;
        if (space.contains(text[i])) {
            while (i < n && space.contains(text[i])) ++i;
            out += u' ';
            // A line end after the blanks is left for the break count.
            if (i < n && !isFeed(text[i])) out += text[i++];
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::u16string reformattedStringByRemovingCharactersOfString(std::u16string_view text,
                                                            std::optional<std::u16string_view> set) {
    std::u16string reflowed;
    reflowed.reserve(text.size());
    bool paragraphOpen = false;
    const std::vector<std::u16string_view> all = lines(text);
    for (std::size_t k = 0; k < all.size(); ++k) {
        const std::u16string_view line = all[k];
        const std::u16string_view content = stringByTrimmingWhiteSpaces(line);
        if (!content.empty()) {
            if (paragraphOpen) reflowed += u' ';
            reflowed += content;
            paragraphOpen = true;
        } else if (paragraphOpen) {
            const std::u16string_view lineEnd = feedOfLine(line);
            if (lineEnd.empty()) continue;
            reflowed += lineEnd;
            if (k + 1 < all.size()) reflowed += lineEnd;
            paragraphOpen = false;
        }
    }
    removeMultipleSpacesAndFeeds(reflowed, false);
    removeCharactersOfString(reflowed, set);
    return reflowed;
}

}  // namespace halvik
