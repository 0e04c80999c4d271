// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/text/string_lists.h"

#include <algorithm>

#include "halvik/types.h"
#include "text/case_folding.h"

namespace halvik {
namespace {

// The index of the last element of the same length as `text` that `equal` accepts, searching
// from the end, or NotFound.
template <class Equal>
uint32_t lastIndexOf(std::span<const std::u16string> strings, std::optional<std::u16string_view> text, Equal equal) {
    // An absent text matches nothing, whereas an empty one is a real value and finds an empty
    // element.
    if (!text) return NotFound;
    // The test comes before the decrement, so index 0 is still visited and the unsigned counter
    // ends the loop without being used after it wraps. Searching {"a", "b", "a"} for "a" returns
    // 2.
    for (std::size_t i = strings.size(); i-- > 0;) {
        const std::u16string& element = strings[i];
        // Checking the size first means that equal receives only pairs of the same length, which
        // equalFoldedSameLength is given without a check of its own here.
        if (element.size() == text->size() && equal(element, *text)) return static_cast<uint32_t>(i);
    }
    return NotFound;
}

bool literallyEqual(std::u16string_view a, std::u16string_view b) { return a == b; }

}  // namespace

bool containsString(std::span<const std::u16string> strings, std::optional<std::u16string_view> text) {
    return indexOfStringEqualTo(strings, text) != NotFound;
}

bool containsStringNoCase(std::span<const std::u16string> strings, std::optional<std::u16string_view> text) {
    return indexOfStringEqualToNoCase(strings, text) != NotFound;
}

uint32_t indexOfStringEqualTo(std::span<const std::u16string> strings,
                              std::optional<std::u16string_view> text) noexcept {
    return lastIndexOf(strings, text, literallyEqual);
}

uint32_t indexOfStringEqualToNoCase(std::span<const std::u16string> strings,
                                    std::optional<std::u16string_view> text) noexcept {
    // Texts whose lengths differ never match, even if full case folding would equate them, as with
    // "ß" and "SS".
    return lastIndexOf(strings, text, detail::equalFoldedSameLength);
}

}  // namespace halvik
