// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Every text operation that takes an index or a range, with any index and range: results stay
// inside the text and nothing is read outside it.
#include <cstdint>

#include "halvik/chars/character_bitmap.h"
#include "halvik/text/predicates.h"
#include "halvik/text/substring_search.h"
#include "halvik/text/trimming.h"
#include "halvik/text/words.h"
#include "text_fuzz_input.h"

namespace {

// Subtracts instead of adding location and length, so a huge length cannot wrap round and pass.
// For a text of 10, location 4 allows lengths up to 6, and location 10 only length 0.
bool inside(halvik::Range range, std::size_t length) {
    return range == halvik::NotFoundRange || (range.location <= length && range.length <= length - range.location);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace halvik;
    fuzz::Input input(data, size);
    const uint32_t index = input.number();
    // Braces evaluate left to right, so the location always comes from the earlier four bytes.
    const Range range{input.number(), input.number()};
    const uint32_t flags = input.number();
    // With 16 bytes of numbers, 8 of separators and 16 of search before it, the text starts at
    // byte 40; shorter inputs leave it empty.
    const std::u16string separators = input.text(4);
    const std::u16string search = input.text(8);
    const std::u16string text = input.rest();
    const std::size_t n = text.size();

    // The remainder by n + 1 keeps the end itself reachable and avoids dividing by zero on an
    // empty text: with n = 5, index 17 becomes 5.
    for (const uint32_t at : {index, index % static_cast<uint32_t>(n + 1), NotFound}) {
        const Range word = getWordRangeAtIndex(text, at);
        HALVIK_FUZZ_CHECK(inside(word, n));
        HALVIK_FUZZ_CHECK(fuzz::partOf(getWordAtIndex(text, at), text));
        HALVIK_FUZZ_CHECK(inside(getLinkRangeAtIndex(text, at), n));
        HALVIK_FUZZ_CHECK(fuzz::partOf(getLinkAtIndex(text, at), text));
        const CharacterBitmap set = CharacterBitmap::of(separators);
        const Range token = getSubstringRangeAtIndex(text, at, set);
        HALVIK_FUZZ_CHECK(inside(token, n));
        // A token found must cover the index, so at the end of the text only NotFoundRange passes.
        HALVIK_FUZZ_CHECK(token == NotFoundRange || (token.location <= at && at < token.end()));
        HALVIK_FUZZ_CHECK(fuzz::partOf(getSubstringAtIndex(text, at, set), text));
    }

    const bool andFeeds = (flags & 1) != 0;
    const Range trimmed = trimSpacesInRange(text, range, andFeeds);
    HALVIK_FUZZ_CHECK(trimmed.location <= n && trimmed.length <= n - trimmed.location);
    HALVIK_FUZZ_CHECK(fuzz::partOf(stringByTrimmingSpacesInRange(text, range, andFeeds), text));

    // A prefix as long as the range whenever that length is at most n, so equality can occur.
    const std::u16string_view other = std::u16string_view(text).substr(0, range.length % (n + 1));
    (void)rangeIsEqualTo(text, range, other);
    (void)rangeIsEqualToNoCase(text, range, other);
    (void)rangeIsAsciiEqualToNoCase(text, range, other);
    (void)rangeIsNonUmlautedEqualToNoCase(text, range, other);
    // A zero length matches at any location, as `other` is then empty too.
    HALVIK_FUZZ_CHECK(rangeIsEqualTo(text, range, other) ==
                      (range.length == 0 ||
                       (inside(range, n) && std::u16string_view(text).substr(range.location, range.length) == other)));

    const Range found =
        findString(text, search, range, (flags & 2) != 0, (flags & 4) != 0, (flags & 8) != 0, (flags & 16) != 0);
    HALVIK_FUZZ_CHECK(inside(found, n));
    return 0;
}
