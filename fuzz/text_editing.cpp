// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The in-place edits and their copying twins on any text: edits at valid indexes, tab widths,
// removing, collapsing and trimming. Twins agree, collapsed and removed texts never grow, lines
// join back, and trimming gives a part of the receiver.
#include <cstdint>

#include "halvik/text/blanks.h"
#include "halvik/text/editing.h"
#include "halvik/text/lines.h"
#include "halvik/text/trimming.h"
#include "text_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace halvik;
    fuzz::Input input(data, size);
    const uint32_t index = input.number();
    const uint32_t width = input.number() % 65;
    const uint32_t flags = input.number();
    const std::u16string text = input.rest();
    const auto n = static_cast<uint32_t>(text.size());

    std::u16string joined;
    for (const std::u16string_view line : lines(text)) joined += line;
    HALVIK_FUZZ_CHECK(joined == text);

    const bool andFeeds = (flags & 1) != 0;
    std::u16string edited = text;
    const uint32_t length = removeMultipleSpacesAndFeeds(edited, andFeeds);
    HALVIK_FUZZ_CHECK(length == edited.size() && length <= n);
    HALVIK_FUZZ_CHECK(edited == stringByRemovingMultipleSpacesAndFeeds(text, andFeeds));
    edited = text;
    HALVIK_FUZZ_CHECK(removeMultipleFeeds(edited) == edited.size() && edited.size() <= n);
    HALVIK_FUZZ_CHECK(edited == stringByRemovingMultipleFeeds(text));

    // The in-place twins give what their copying forms give, and removing never grows a text.
    const unichar c = static_cast<unichar>(flags >> 16);
    const auto twins = [&text, n](auto inPlace, std::u16string_view copied) {
        std::u16string changed = text;
        inPlace(changed);
        HALVIK_FUZZ_CHECK(changed == copied && changed.size() <= n);
    };
    twins([](std::u16string& t) { removeFeeds(t); }, stringByRemovingFeeds(text));
    twins([](std::u16string& t) { removeSpaces(t); }, stringByRemovingSpaces(text));
    twins([](std::u16string& t) { removeWhiteCharacters(t); }, stringByRemovingWhiteCharacters(text));
    twins([](std::u16string& t) { removeDigits(t); }, stringByRemovingDigits(text));
    twins([](std::u16string& t) { trimWhiteSpaces(t); }, stringByTrimmingWhiteSpaces(text));
    twins([c](std::u16string& t) { trimCharacter(t, c); }, stringByTrimmingCharacter(text, c));
    twins([c](std::u16string& t) { trimPrefixCharacter(t, c); }, stringByTrimmingPrefixCharacter(text, c));
    twins([c](std::u16string& t) { trimSuffixCharacter(t, c); }, stringByTrimmingSuffixCharacter(text, c));

    // Trimming hands back a part of the receiver itself.
    for (const std::u16string_view part :
         {stringByTrimmingFeeds(text), stringByTrimmingSpacesOfLeftSideAndFeeds(text, andFeeds),
          stringByTrimmingSpacesOfRightSideAndFeeds(text, andFeeds), stringByTrimmingSpacesAndFeeds(text, andFeeds),
          stringByTrimmingCharacter(text, c), stringByTrimmingPrefixCharacter(text, c),
          stringByTrimmingSuffixCharacter(text, c), stringByTrimmingDigits(text), stringByTrimmingWhiteSpaces(text)}) {
        HALVIK_FUZZ_CHECK(fuzz::partOf(part, text));
    }

    // Indexes inside the text (outside it they are a programming error, asserted in debug builds).
    edited = text;
    insertCharacter(edited, u'x', index % (n + 1));
    HALVIK_FUZZ_CHECK(edited.size() == text.size() + 1);
    deleteCharacter(edited, index % (n + 1));
    HALVIK_FUZZ_CHECK(edited == text);
    const uint32_t location = index % (n + 1);
    appendSubstring(edited, text, Range{location, (flags >> 8) % (n - location + 1)});

    edited = text;
    decodeTabs(edited, width);
    HALVIK_FUZZ_CHECK(width == 0 || edited.find(u'\t') == std::u16string::npos);
    encodeTabs(edited, width);
    HALVIK_FUZZ_CHECK(edited.size() <= text.size() + text.size() * width);
    edited = text;
    encodeTabs(edited, width);
    HALVIK_FUZZ_CHECK(edited.size() <= n);
    return 0;
}
