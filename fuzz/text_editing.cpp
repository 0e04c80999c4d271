// The in-place edits and their copying twins on any text: edits at valid indexes, tab widths,
// removing and collapsing. Twins agree, collapsed and removed texts never grow, lines join back.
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
    removeMultipleFeeds(edited);
    HALVIK_FUZZ_CHECK(edited == stringByRemovingMultipleFeeds(text) && edited.size() <= n);
    edited = text;
    removeWhiteCharacters(edited);
    HALVIK_FUZZ_CHECK(edited == stringByRemovingWhiteCharacters(text) && edited.size() <= n);
    edited = text;
    removeDigits(edited);
    HALVIK_FUZZ_CHECK(edited == stringByRemovingDigits(text));
    edited = text;
    trimCharacter(edited, static_cast<unichar>(flags >> 16));
    HALVIK_FUZZ_CHECK(edited == stringByTrimmingCharacter(text, static_cast<unichar>(flags >> 16)));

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
