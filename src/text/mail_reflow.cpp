// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/text/mail_reflow.h"

#include "base/simd.h"
#include "halvik/chars/character_classes.h"
#include "halvik/text/blanks.h"
#include "halvik/text/lines.h"
#include "halvik/text/replacing.h"
#include "halvik/text/trimming.h"

namespace halvik {
namespace {

// Copies the leading run of plain words from `from` (n code units) to `to` and returns its
// length: printable ASCII (0x21..0x7E), and single spaces or tabs that have such a code unit right
// behind them, a tab written as a space. The code unit before `from` must not be a space or tab.
// It may also write code units behind the run, never more than n in all, so `to` needs room for n
// code units.
std::size_t copyPlainWordsRun(const unichar* from, std::size_t n, unichar* to) {
    std::size_t i = 0;
#if HALVIK_SIMD
    const simd::Block space = simd::broadcast(0x20), tab = simd::broadcast(0x09);
    for (; i + simd::blockUnits <= n; i += simd::blockUnits) {
        const simd::Block block = simd::load(from + i);
        const simd::Block tabs = simd::equal(block, tab);
        simd::store(to + i, simd::choose(tabs, space, block));
        const uint32_t printable = simd::laneMask(simd::inRange(block, 0x21, 0x7E - 0x21));
        const uint32_t blanks = simd::laneMask(simd::either(simd::equal(block, space), tabs));
        // A blank counts when the next lane is printable; a blank in the last lane stops the run.
        const uint32_t plain = printable | (blanks & (printable >> 2));
        if (plain != simd::allLanes) return i + simd::firstLane(~plain);
    }
#endif
    for (; i < n; ++i) {
        const unichar c = from[i];
        const bool printable = c >= 0x21 && c <= 0x7E;
        const bool singleBlank = (c == 0x20 || c == 0x09) && i + 1 < n && from[i + 1] >= 0x21 && from[i + 1] <= 0x7E;
        if (!printable && !singleBlank) break;
        to[i] = singleBlank ? u' ' : c;
    }
    return i;
}

// A line starting with one of these keeps the single line break before it (quotes, lists, code).
constexpr bool keepsBreakBefore(char16_t c) { return c == u'/' || c == u'>' || c == u'}' || c == u' ' || c == u'-'; }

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
                const std::size_t run = copyPlainWordsRun(in + i, n - i, out);
                i += run;
                out += run;
            }
        } else {
            // Neither a feed nor a space: copied, with the plain words behind it in blocks (a
            // single blank before a printable code unit is a run of one, written as a space).
            *out++ = in[i++];
            const std::size_t run = copyPlainWordsRun(in + i, n - i, out);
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
