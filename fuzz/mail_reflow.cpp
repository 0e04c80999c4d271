// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Both mail reflows on any text and any set of code units to delete. What they promise for every
// input: reformattedMailing never grows the text, writes its breaks as single line feeds (no
// other line end is left, never more than two in a row) and its blanks as U+0020, and keeps every
// other code unit in order; the line-by-line reflow keeps every non-white code unit outside the
// set in order, deletes the whole set, and leaves blanks only as single U+0020 when nothing is
// deleted after the collapse.
#include <cstdint>
#include <optional>
#include <string>

#include "halvik/chars/character_classes.h"
#include "halvik/text/mail_reflow.h"
#include "text_fuzz_input.h"

namespace {

using halvik::CharacterBitmap;

// The code units of `text` for which `dropped` is false, in order.
template <class Dropped>
std::u16string kept(std::u16string_view text, Dropped dropped) {
    std::u16string result;
    for (const char16_t c : text) {
        if (!dropped(c)) result += c;
    }
    return result;
}

// True when every code unit of the space class in `text` is U+0020 and, with `single`, no two
// of them stand side by side.
bool blanksAreSpaces(std::u16string_view text, bool single) {
    const CharacterBitmap& space = halvik::spaceCharacterSetRep();
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (!space.contains(text[k])) continue;
        if (text[k] != u' ' || (single && k > 0 && space.contains(text[k - 1]))) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace halvik;
    fuzz::Input input(data, size);
    const uint8_t flags = input.byte();
    const std::u16string setText = input.text(flags >> 1);
    const std::optional<std::u16string_view> set =
        (flags & 1) != 0 ? std::optional<std::u16string_view>(setText) : std::nullopt;
    const std::u16string text = input.rest();
    const CharacterBitmap& space = spaceCharacterSetRep();
    const CharacterBitmap& white = whiteCharacterSetRep();

    const std::u16string mailing = reformattedMailing(text);
    HALVIK_FUZZ_CHECK(mailing.size() <= text.size());
    HALVIK_FUZZ_CHECK(mailing.find(u"\n\n\n") == std::u16string::npos);
    for (const char16_t c : mailing) HALVIK_FUZZ_CHECK(c == u'\n' || !isFeed(c));
    HALVIK_FUZZ_CHECK(blanksAreSpaces(mailing, false));
    const auto feedOrSpace = [&space](char16_t c) { return isFeed(c) || space.contains(c); };
    HALVIK_FUZZ_CHECK(kept(mailing, feedOrSpace) == kept(text, feedOrSpace));

    const std::u16string reflowed = reformattedStringByRemovingCharactersOfString(text, set);
    const std::u16string_view deleted = set.value_or(std::u16string_view());
    for (const char16_t c : reflowed) HALVIK_FUZZ_CHECK(deleted.find(c) == std::u16string_view::npos);
    HALVIK_FUZZ_CHECK(blanksAreSpaces(reflowed, deleted.empty()));
    const auto whiteOrDeleted = [&white, deleted](char16_t c) {
        return white.contains(c) || deleted.find(c) != std::u16string_view::npos;
    };
    HALVIK_FUZZ_CHECK(kept(reflowed, whiteOrDeleted) == kept(text, whiteOrDeleted));
    return 0;
}
