// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The matching engine: finding and replacing text under search options. Literal searches compare code units in place.
// Case-insensitive and non-literal searches compare "keys": the text is cut into segments (code points, or whole
// combining sequences for non-literal matching), each segment is folded and/or decomposed, and a
// match must begin and end on segment boundaries.
#include "halvik/unicode/substring_matching.h"

#include <unicode/stringoptions.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "base/ascii.h"
#include "halvik/chars/utf16.h"
#include "icu_buffer.h"

namespace halvik {
namespace {

using ascii::isAsciiText;
using ascii::lowercased;

// Full case folding can lengthen a text: "ß" becomes "ss", so a first attempt with room for one
// code unit overflows and fillFromIcu calls the lambda again with room for two.
std::u16string foldCase(std::u16string_view text) {
    return detail::fillFromIcu(text.size(), [&](UChar* dest, int32_t capacity, UErrorCode* status) {
        return u_strFoldCase(dest, capacity, text.data(), static_cast<int32_t>(text.size()), U_FOLD_CASE_DEFAULT,
                             status);
    });
}

// Canonical decomposition (NFD). The four spare code units let short pieces grow without a second
// ICU call: "é" becomes "e" and U+0301, two units where five fit.
std::u16string decomposed(std::u16string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
    return detail::fillFromIcu(text.size() + 4, [&](UChar* dest, int32_t capacity, UErrorCode* error) {
        return unorm2_normalize(nfd, text.data(), static_cast<int32_t>(text.size()), dest, capacity, error);
    });
}

// The comparison key of a piece of text under the options (canonical caseless matching when both
// are set: decompose, fold, decompose again).
std::u16string keyOf(std::u16string_view text, uint32_t options) {
    const bool caseless = options & CaseInsensitiveSearch, canonical = options & NonLiteralSearch;
    // ASCII decomposes to itself and folds by lowering A-Z, so its key needs no ICU call.
    if (isAsciiText(text)) {
        std::u16string key(text);
        if (caseless) std::transform(key.begin(), key.end(), key.begin(), lowercased<char16_t>);
        return key;
    }
    // Decomposing first makes "Å" and "A" with U+030A fold alike, to "a" with U+030A. Folding does
    // not keep a text normalized, hence the second decomposition.
    if (caseless && canonical) return decomposed(foldCase(decomposed(text)));
    return caseless ? foldCase(text) : decomposed(text);
}

// Gives the index just past the segment that begins at `start`, which must lie before the end of
// the text. For "e", U+0301, "x" from 0 it is 2 with whole combining sequences and 1 without.
size_t segmentEnd(std::u16string_view text, size_t start, bool wholeCombiningSequences) {
    size_t end = start;
    (void)nextCodePoint(text, end);
    while (wholeCombiningSequences && end < text.size()) {
        size_t next = end;
        if (u_getCombiningClass(static_cast<UChar32>(nextCodePoint(text, next))) == 0) break;
        end = next;
    }
    return end;
}

// The keys of a range of a text, segment by segment, and where each segment's key begins.
class KeyedText {
public:
    KeyedText(std::u16string_view text, Range range, uint32_t options) {
        const bool wholeSequences = options & NonLiteralSearch;
        for (size_t start = range.location; start < range.end();) {
            // A combining sequence may run past the range; it is cut there so that no match
            // reaches beyond it.
            const size_t end = std::min<size_t>(segmentEnd(text, start, wholeSequences), range.end());
            starts_.push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(keys_.size())});
            keys_ += keyOf(text.substr(start, end - start), options);
            start = end;
        }
        // This closing entry gives the last segment an end and is not itself counted as a segment;
        // an empty range has it alone.
        starts_.push_back({range.end(), static_cast<uint32_t>(keys_.size())});
    }

    size_t segmentCount() const { return starts_.size() - 1; }

    // The text range of a match of `key` that begins at segment `first`, or NotFoundRange.
    Range matchAt(size_t first, std::u16string_view key) const {
        const uint32_t keyStart = starts_[first].keyOffset;
        if (keys_.size() - keyStart < key.size() || keys_.compare(keyStart, key.size(), key) != 0) return NotFoundRange;
        // In "Straße", folded to "strasse", the segments begin at key offsets 0, 1, 2, 3, 4 and 6,
        // with 7 closing. "ss" at segment 4 ends at offset 6, a boundary, and gives the text range
        // {4, 1}; "as" at segment 3 would end at 5, inside the key of "ß", and is refused.
        const uint32_t keyEnd = keyStart + static_cast<uint32_t>(key.size());
        const auto last = std::lower_bound(starts_.begin() + static_cast<std::ptrdiff_t>(first), starts_.end(), keyEnd,
                                           [](const Start& s, uint32_t offset) { return s.keyOffset < offset; });
        if (last == starts_.end() || last->keyOffset != keyEnd) return NotFoundRange;
        return {starts_[first].textIndex, last->textIndex - starts_[first].textIndex};
    }

    // The index of the segment that begins at `textIndex`; the end of the range gives
    // segmentCount(), which ends the loop in replaceOccurrences.
    size_t segmentAt(uint32_t textIndex) const {
        return static_cast<size_t>(std::lower_bound(starts_.begin(), starts_.end(), textIndex,
                                                    [](const Start& s, uint32_t i) { return s.textIndex < i; }) -
                                   starts_.begin());
    }

private:
    struct Start {
        uint32_t textIndex;
        uint32_t keyOffset;
    };
    std::vector<Start> starts_;
    std::u16string keys_;
};

Range literalFind(std::u16string_view text, std::u16string_view pattern, Range range, bool backwards) {
    const std::u16string_view within = text.substr(range.location, range.length);
    const size_t at = backwards ? within.rfind(pattern) : within.find(pattern);
    if (at == std::u16string_view::npos) return NotFoundRange;
    return {static_cast<uint32_t>(range.location + at), static_cast<uint32_t>(pattern.size())};
}

// Case-insensitive search where pattern and range are all ASCII: fold as we compare.
Range asciiCaselessFind(std::u16string_view text, std::u16string_view pattern, Range range, bool backwards) {
    const size_t m = pattern.size();
    // Keeps `range.end() - m` below from falling before the start of the range.
    if (range.length < m) return NotFoundRange;
    const auto matchesAt = [&](size_t i) {
        for (size_t k = 0; k < m; ++k) {
            if (lowercased(text[i + k]) != lowercased(pattern[k])) return false;
        }
        return true;
    };
    const size_t first = range.location, last = range.end() - m;
    // Range {2, 5} with three pattern units has the starts 2, 3 and 4, taken as 4, 3, 2 when
    // backwards. Counting `n` upwards keeps an unsigned index from stepping below zero.
    for (size_t n = 0; n <= last - first; ++n) {
        const size_t i = backwards ? last - n : first + n;
        if (matchesAt(i)) return {static_cast<uint32_t>(i), static_cast<uint32_t>(m)};
    }
    return NotFoundRange;
}

// Cuts a range to the text: in ten code units {8, 5} becomes {8, 2} and {12, 3} becomes {10, 0}.
// Subtracting from the length avoids the overflow that adding location and length could bring.
Range clamped(Range range, size_t textLength) {
    const auto length = static_cast<uint32_t>(std::min<size_t>(textLength, std::numeric_limits<uint32_t>::max()));
    const uint32_t location = std::min(range.location, length);
    return {location, std::min(range.length, length - location)};
}

}  // namespace

Range findString(std::u16string_view text, std::u16string_view pattern, Range within, uint32_t options) {
    const Range range = clamped(within, text.size());
    if (pattern.empty() || range.length == 0) return NotFoundRange;
    const bool backwards = options & BackwardsSearch;
    if (!(options & (CaseInsensitiveSearch | NonLiteralSearch))) return literalFind(text, pattern, range, backwards);
    // ASCII has no combining marks and no foldings beyond A-Z, so it can be compared in place.
    if (isAsciiText(pattern) && isAsciiText(text.substr(range.location, range.length))) {
        return (options & CaseInsensitiveSearch) ? asciiCaselessFind(text, pattern, range, backwards)
                                                 : literalFind(text, pattern, range, backwards);
    }
    // A range with other characters must be keyed even for an ASCII pattern: the Kelvin sign
    // U+212A folds to "k".
    const std::u16string key = keyOf(pattern, options);
    const KeyedText keyed(text, range, options);
    const size_t segments = keyed.segmentCount();
    for (size_t n = 0; n < segments; ++n) {
        // The first hit decides, so a backward search gives the match that begins last.
        const Range match = keyed.matchAt(backwards ? segments - 1 - n : n, key);
        if (match.location != NotFound) return match;
    }
    return NotFoundRange;
}

Range findString(std::u16string_view text, std::u16string_view pattern, uint32_t options) {
    return findString(text, pattern, Range{0, static_cast<uint32_t>(text.size())}, options);
}

// Matches are sought in the original text from left to right and do not overlap: "aa" in "aaa" is
// replaced once. `text` changes only at the end, and not at all when the count is 0.
uint32_t replaceOccurrences(std::u16string& text, std::u16string_view target, std::u16string_view replacement,
                            uint32_t options) {
    if (target.empty() || text.empty()) return 0;
    options &= ~static_cast<uint32_t>(BackwardsSearch);
    const Range whole{0, static_cast<uint32_t>(text.size())};
    std::u16string result;
    uint32_t count = 0, copied = 0;
    // Needs the matches in ascending order: it appends the text since the previous match, then the
    // replacement. Replacing "-" by "+" in "a-b-c", the matches at 1 and 3 append "a+" and "b+";
    // the tail "c" follows after the loops.
    const auto take = [&](Range match) {
        if (count++ == 0) result.reserve(text.size());
        result.append(text, copied, match.location - copied);
        result.append(replacement);
        copied = match.end();
    };
    if (!(options & (CaseInsensitiveSearch | NonLiteralSearch))) {
        for (Range match = findString(text, target, whole); match.location != NotFound;
             match = findString(text, target, Range{match.end(), whole.length - match.end()})) {
            take(match);
        }
    } else {
        const std::u16string key = keyOf(target, options);
        // Keyed once for all matches, where findString would key the remaining text again each
        // time.
        const KeyedText keyed(text, whole, options);
        for (size_t segment = 0; segment < keyed.segmentCount();) {
            const Range match = keyed.matchAt(segment, key);
            if (match.location == NotFound) {
                ++segment;
                continue;
            }
            take(match);
            segment = keyed.segmentAt(match.end());
        }
    }
    if (count == 0) return 0;
    result.append(text, copied, std::u16string::npos);
    text = std::move(result);
    return count;
}

}  // namespace halvik
