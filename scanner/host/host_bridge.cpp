// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "host/host_bridge.h"

#include <algorithm>
#include <memory>

#include "host/token_text.h"
#include "host/url_normalization.h"

namespace halvik::scanner {
namespace {

const HtmlPage* pageOf(const HalvikHostPage* hostPage) {
    return hostPage != nullptr ? static_cast<const HtmlPage*>(hostPage->page) : nullptr;
}

std::u16string_view viewOf(HalvikText text) {
    return text.characters != nullptr ? std::u16string_view(text.characters, text.length) : std::u16string_view();
}

void handOver(const std::u16string& text, HalvikOwnedText* owned) {
    auto characters = std::make_unique_for_overwrite<HalvikUnichar[]>(std::max<std::size_t>(text.size(), 1));
    std::copy(text.begin(), text.end(), characters.get());
    owned->characters = characters.release();
    owned->length = static_cast<uint32_t>(text.size());
}

void parseXmlWithHandler(const HalvikHostPage* html, HalvikTagHandler handler, void* context,
                         bool /*isMutable*/) noexcept {
    const HtmlPage* page = pageOf(html);
    if (page == nullptr || handler == nullptr) return;
    const HalvikUnichar* characters = page->text().data();
    try {
        page->parseXmlWithHandler([&](const TagToken& tag) {
            const HalvikText name{characters + tag.name.location, tag.name.length};
            return handler(html, characters, name, HalvikRange{tag.name.location, tag.name.length},
                           HalvikRange{tag.tag.location, tag.tag.length},
                           tag.isEndTag ? HALVIK_TAG_END : HALVIK_TAG_START,
                           tag.selfClosing ? HALVIK_TAG_SELF_CLOSING : 0u, 0u, context);
        });
    } catch (...) {  // nothing may unwind through a plug-in's C frames
    }
}

bool attributeOfTagInRange(const HalvikHostPage* source, HalvikRange tagRange, HalvikText uppercaseName,
                           HalvikOwnedText* value) noexcept {
    const HtmlPage* page = pageOf(source);
    if (page == nullptr || value == nullptr) return false;
    try {
        const auto written = page->attributeAsWritten(Range{tagRange.location, tagRange.length}, viewOf(uppercaseName));
        if (!written) return false;
        // Decoded into a buffer kept per thread, so each value allocates only the text handed over.
        thread_local std::u16string decoded;
        decoded.clear();
        appendTokenText(decoded, *written, TextKind::attributeValue);
        handOver(decoded, value);
        return true;
    } catch (...) {
        return false;
    }
}

bool normalizedURL(HalvikText url, HalvikOwnedText* normalized) noexcept {
    if (normalized == nullptr) return false;
    try {
        const std::u16string result = normalizedStringURL(viewOf(url));
        if (result.empty()) return false;
        handOver(result, normalized);
        return true;
    } catch (...) {
        return false;
    }
}

void releaseText(HalvikOwnedText* text) noexcept {
    if (text == nullptr) return;
    delete[] text->characters;
    text->characters = nullptr;
    text->length = 0;
}

constexpr HalvikHostOperations operations{HALVIK_LINK_SCANNER_INTERFACE_VERSION, parseXmlWithHandler,
                                          attributeOfTagInRange, normalizedURL, releaseText};

}  // namespace

const HalvikHostOperations& hostOperations() { return operations; }

HalvikHostPage hostPageOf(const HtmlPage& page) { return HalvikHostPage{&operations, &page}; }

}  // namespace halvik::scanner
