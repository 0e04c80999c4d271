#include "halvik/text/mail_reflow.h"

#include "halvik/chars/character_classes.h"
#include "halvik/text/blanks.h"
#include "halvik/text/lines.h"
#include "halvik/text/replacing.h"
#include "halvik/text/trimming.h"
#include "text/code_unit_scan.h"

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
    const unichar* const in = text.data();
    const std::size_t n = text.size();
    // Every step writes at most what it has read, so the result fits in n code units.
    std::u16string result(n, u'\0');
    unichar* const begin = result.data();
    unichar* out = begin;
    std::size_t i = 0;
    while (i < n) {
        std::size_t breaks = 0;
        while (i < n && isFeed(in[i])) {
            const bool crLf = in[i] == u'\r' && i + 1 < n && in[i + 1] == u'\n';
            i += crLf ? 2u : 1u;
            ++breaks;
        }
        if (breaks >= 2) {
            *out++ = u'\n';
            *out++ = u'\n';
        } else if (breaks == 1 && i < n) {
            if (keepsBreakBefore(in[i])) {
                *out++ = u'\n';
            } else if (out != begin && !white.contains(out[-1])) {
                *out++ = u' ';
            }
        }
        if (i == n) break;
        if (space.contains(in[i])) {
            while (i < n && space.contains(in[i])) ++i;
            *out++ = u' ';
            // A line end after the blanks is left for the break count.
            if (i < n && !isFeed(in[i])) {
                *out++ = in[i++];
                const std::size_t run = detail::copyPlainWordsRun(in + i, n - i, out);
                i += run;
                out += run;
            }
        } else {
            // Neither a feed nor a space: copied, with the plain words behind it in blocks (a
            // single blank before a printable code unit is a run of one, written as a space).
            *out++ = in[i++];
            const std::size_t run = detail::copyPlainWordsRun(in + i, n - i, out);
            i += run;
            out += run;
        }
    }
    result.resize(static_cast<std::size_t>(out - begin));
    return result;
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
