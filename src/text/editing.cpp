// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/text/editing.h"

#include <algorithm>
#include <cassert>

#include "halvik/chars/character_classes.h"
#include "halvik/text/trimming.h"
#include "halvik/unicode/substring_matching.h"

namespace halvik {
namespace {

// Edits a UTF-16 text in place: appends, inserts and deletes, and turns tabs into spaces or runs
// of blanks into tabs. The edits that take an index or a range assert it, and where asserts are
// compiled out they clamp or ignore a bad index. Both tab functions count the column in code units
// since the last feed, put stops at multiples of tabWidth and leave the text alone when tabWidth
// is zero.
constexpr std::size_t longestText = NotFound;
constexpr unichar tab = u'\t';

}  // namespace

void appendSubstring(std::u16string& text, std::u16string_view source, Range range) {
    // Read as signed, lengths from 0x80000000 up are dropped along with zero.
    if (static_cast<int32_t>(range.length) <= 0) return;
    assert(range.location <= source.size() && range.length <= source.size() - range.location &&
           "appendSubstring: range outside the source");
    // substr cuts an overlong length itself but throws for a start beyond the end, hence the
    // clamp.
    text.append(source.substr(std::min<std::size_t>(range.location, source.size()), range.length));
}

void deleteCharacter(std::u16string& text, uint32_t index) {
    assert(index < text.size() && "deleteCharacter: index outside the text");
    if (index < text.size()) text.erase(index, 1);
}

void deleteString(std::u16string& text, std::u16string_view target) {
    replaceOccurrences(text, target, emptyString, LiteralSearch);
}

void appendCharacter(std::u16string& text, unichar c) { text.push_back(c); }

void appendCharacters(std::u16string& text, const unichar* characters, uint32_t length) {
    if (characters != nullptr && length != 0) text.append(characters, length);
}

void appendTrimmedString(std::u16string& text, std::optional<std::u16string_view> source) {
    if (source) text.append(stringByTrimmingWhiteSpaces(*source));
}

void insertCharacter(std::u16string& text, unichar c, uint32_t atIndex) {
    assert(atIndex <= text.size() && "insertCharacter: index outside the text");
    text.insert(std::min<std::size_t>(atIndex, text.size()), 1, c);
}

void decodeTabs(std::u16string& text, uint32_t tabWidth) {
    const std::size_t firstTab = text.find(tab);
    if (tabWidth == 0 || firstTab == std::u16string::npos) return;

    std::u16string expanded;
    expanded.reserve(text.size() + text.size() / 8);
    uint64_t column = 0;
    for (const unichar c : text) {
        if (c != tab) {
            expanded.push_back(c);
            column = isFeed(c) ? 0 : column + 1;
            continue;
        }
        // From one to tabWidth spaces: with a width of 4, column 2 gives 2 and column 4 gives 4.
        const uint64_t spaces = tabWidth - column % tabWidth;
        // Only the copy has been written so far, so giving up here leaves the text unchanged.
        if (expanded.size() + spaces > longestText) return;
        expanded.append(static_cast<std::size_t>(spaces), u' ');
        column += spaces;
    }
    text = std::move(expanded);
}

void encodeTabs(std::u16string& text, uint32_t tabWidth) {
    if (tabWidth == 0) return;
    const CharacterBitmap& blanks = spaceCharacterSetRep();
    constexpr std::size_t noRun = std::u16string::npos;

    // Compacts in place: a run of blanks that reaches a stop is rewritten as one tab at its start.
    unichar* units = text.data();
    const std::size_t n = text.size();
    std::size_t write = 0;
    std::size_t runStart = noRun;
    uint64_t column = 0;
    for (std::size_t read = 0; read < n; ++read) {
        const unichar c = units[read];
        // write never passes read, so no unread code unit is overwritten.
        units[write] = c;
        if (!blanks.contains(c)) {
            runStart = noRun;
            column = isFeed(c) ? 0 : column + 1;
        } else {
            if (runStart == noRun) runStart = write;
            column = c == tab ? column / tabWidth * tabWidth + tabWidth : column + 1;
            if (column % tabWidth == 0) {
                // With a width of 4, the two spaces in "ab  c" end at column 4: the tab goes to
                // index 2 and c to index 3. A single blank that reaches a stop becomes a tab too,
                // while blanks that fall short of one stay as they are.
                units[runStart] = tab;
                write = runStart;
                runStart = noRun;
            }
        }
        ++write;
    }
    text.resize(write);
}

}  // namespace halvik
