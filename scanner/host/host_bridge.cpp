// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "host/host_bridge.h"

#include "base/ascii.h"
#include "host/token_text.h"
#include "host/url_normalization.h"

namespace halvik::scanner {
namespace {

// The C interface carries the page untyped. The cast holds because hostPageOf puts an HtmlPage
// there; a null host page or a null page inside it both come out as nullptr.
const HtmlPage* pageOf(const HalvikHostPage* hostPage) {
    return hostPage != nullptr ? static_cast<const HtmlPage*>(hostPage->page) : nullptr;
}

std::u16string_view viewOf(HalvikText text) {
    // Null characters give an empty view whatever the length says, so a null pointer is never
    // paired with a non-zero length.
    return text.characters != nullptr ? std::u16string_view(text.characters, text.length) : std::u16string_view();
}

// Borrows without copying: the result is good only as long as the storage behind `text` stays put.
HalvikText lent(std::u16string_view text) { return HalvikText{text.data(), static_cast<uint32_t>(text.size())}; }

// The tags a handler is called for, by the names a plug-in declared: a look-up of the name's
// length first, so that most tags are refused without comparing a code unit.
class TagNameFilter {
public:
    // `characters` is the text of the page whose tags are filtered.
    TagNameFilter(HalvikTagNames names, const char16_t* characters) : names_(names), characters_(characters) {
        // A null list counts as an empty one, which admits every tag.
        if (names_.names == nullptr) names_.count = 0;
        for (uint32_t i = 0; i < names_.count; ++i) {
            const uint32_t length = names_.names[i].length;
            // Bit n stands for "some wanted name has length n": "A" and "IMG" set bits 1 and 3,
            // giving 10. A length of 64 or more sets no bit, since shifting a 64-bit value that
            // far is undefined.
            lengths_ |= length < 64 ? uint64_t{1} << length : 0;
        }
    }

    bool operator()(const TagToken& tag) const {
        if (names_.count == 0) return true;
        const uint32_t length = tag.name.length;
        // The test against 64 must come first to keep the shift defined. With bits 1 and 3 set,
        // "SPAN" is refused here, while "DIV" passes and is then compared by name.
        if (length >= 64 || (lengths_ >> length & 1) == 0) return false;
        const char16_t* name = characters_ + tag.name.location;
        for (uint32_t i = 0; i < names_.count; ++i) {
            if (equalsIgnoringAsciiCase(name, length, names_.names[i])) return true;
        }
        return false;
    }

private:
    // Both sides are lowered, so a plug-in may declare its names in either case; only ASCII
    // letters are folded.
    static bool equalsIgnoringAsciiCase(const char16_t* name, uint32_t length, HalvikText wanted) {
        if (wanted.length != length || wanted.characters == nullptr) return false;
        for (uint32_t i = 0; i < length; ++i) {
            if (ascii::lowercased(name[i]) != ascii::lowercased(wanted.characters[i])) return false;
        }
        return true;
    }

    HalvikTagNames names_;
    const char16_t* characters_;
    uint64_t lengths_ = 0;
};

// Hands `html` back to the handler, which can then ask attributeOfTagInRange about the tag range
// it was just given. An exception ends the parse quietly; tags already reported stay reported.
void parseXmlWithHandler(const HalvikHostPage* html, HalvikTagHandler handler, void* context,
                         bool /*isMutable*/) noexcept {
    const HtmlPage* page = pageOf(html);
    if (page == nullptr || handler == nullptr) return;
    const HalvikUnichar* characters = page->text().data();
    const TagNameFilter admits(html->handledTags, characters);
    try {
        page->parseXmlWithHandler(
            [&](const TagToken& tag) {
                // Lent straight from the page text, in the case it was written in. The ranges
                // passed beside it index the same text, starting at `characters`.
                const HalvikText name{characters + tag.name.location, tag.name.length};
                return handler(html, characters, name, HalvikRange{tag.name.location, tag.name.length},
                               HalvikRange{tag.tag.location, tag.tag.length},
                               tag.isEndTag ? HALVIK_TAG_END : HALVIK_TAG_START,
                               tag.selfClosing ? HALVIK_TAG_SELF_CLOSING : 0u, 0u, context);
            },
            admits);
    } catch (...) {  // nothing may unwind through a plug-in's C frames
    }
}

// `value` is written only when the result is true; a missing page, a missing attribute and an
// exception all give false.
bool attributeOfTagInRange(const HalvikHostPage* source, HalvikRange tagRange, HalvikText uppercaseName,
                           HalvikText* value) noexcept {
    const HtmlPage* page = pageOf(source);
    if (page == nullptr || value == nullptr) return false;
    try {
        const auto written = page->attributeAsWritten(Range{tagRange.location, tagRange.length}, viewOf(uppercaseName));
        if (!written) return false;
        // A value that needs decoding is decoded into a buffer kept per thread: lent, as the
        // interface says, until this thread asks again.
        thread_local std::u16string decoded;
        *value = lent(tokenTextIn(decoded, *written, TextKind::attributeValue));
        return true;
    } catch (...) {
        return false;
    }
}

bool normalizedURL(HalvikText url, HalvikText* normalized) noexcept {
    if (normalized == nullptr) return false;
    try {
        // Separate from the buffer in attributeOfTagInRange, so an attribute value lent there can
        // be passed in as `url` without being overwritten while it is read.
        thread_local std::u16string scratch;
        const std::u16string_view result = normalizedStringURLIn(scratch, viewOf(url));
        // An empty result is reported as failure, leaving `normalized` untouched.
        if (result.empty()) return false;
        *normalized = lent(result);
        return true;
    } catch (...) {
        return false;
    }
}

// Has static storage, so the address that hostPageOf hands out stays valid as long as the program
// runs.
constexpr HalvikHostOperations operations{HALVIK_LINK_SCANNER_INTERFACE_VERSION, parseXmlWithHandler,
                                          attributeOfTagInRange, normalizedURL};

}  // namespace

const HalvikHostOperations& hostOperations() { return operations; }

// Only pointers are kept: the array of names behind `handledTags` must outlive the result, just as
// the page must.
HalvikHostPage hostPageOf(const HtmlPage& page, HalvikTagNames handledTags) {
    return HalvikHostPage{&operations, &page, handledTags};
}

}  // namespace halvik::scanner
