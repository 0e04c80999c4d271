// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Drives page decoding, the tokenizer (in each initial state, decoding every token's text),
// attributeOfTagInRange, normalizedStringURL and both plug-ins with arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "host/html_page.h"
#include "host/plugin_loader.h"
#include "host/token_text.h"
#include "host/url_normalization.h"

namespace {

using namespace halvik::scanner;

// Reads every part of every token, so the decoders see what the tokenizer hands out.
struct DecodingSink : TokenSink {
    explicit DecodingSink(const HtmlPage& scanned) : page(scanned), characters(scanned.text()) {}

    // The range is checked before attributeOfTagInRange gets it, and only start tags are searched
    // for HREF. A found value goes on through normalizedStringURL.
    bool tag(const TagToken& token) {
        check(token.tag);
        sum += tokenName(raw(token.name)).size();
        if (!token.isEndTag) {
            if (const auto href = page.attributeOfTagInRange(token.tag, u"HREF")) {
                sum += normalizedStringURL(*href).size();
            }
        }
        return false;
    }
    void attribute(halvik::Range name, halvik::Range value) {
        sum += tokenName(raw(name)).size() + tokenText(raw(value), TextKind::attributeValue).size();
    }
    void text(halvik::Range range, TextKind kind) { sum += tokenText(raw(range), kind).size(); }
    void comment(halvik::Range range) { sum += tokenText(raw(range), TextKind::rawtext).size(); }
    void doctype(const DoctypeToken& token) {
        // The three parts are optional, and an absent one is skipped rather than read as an empty
        // range.
        for (const auto& part : {token.name, token.publicId, token.systemId}) {
            if (part) sum += tokenText(raw(*part), TextKind::rawtext).size();
        }
    }

    std::u16string_view raw(halvik::Range range) const {
        // The check has to come first: substr would quietly shorten a range that runs past the
        // end, and the overrun would go unnoticed.
        check(range);
        return characters.substr(range.location, range.length);
    }
    void check(halvik::Range range) const {
        // Testing the location first keeps the unsigned subtraction from wrapping. With 10
        // characters, location 8 and length 3 abort because 2 < 3, while location 10 with length 0
        // passes.
        if (range.location > characters.size() || characters.size() - range.location < range.length) std::abort();
    }

    // Held by reference, so the page must outlive the sink.
    const HtmlPage& page;
    std::u16string_view characters;
    std::size_t sum = 0;
};

const LinkScannerPlugin* plugin(const char* path) {
    static std::string error;
    const auto* loaded = LinkScannerPlugin::load(path, error).release();  // kept for the whole run
    if (loaded == nullptr) std::abort();
    return loaded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // Function-local statics, so each plug-in is loaded once, on the first call, and a failed load
    // aborts the run.
    static const LinkScannerPlugin* video = plugin(HALVIK_VIDEO_PLUGIN);
    static const LinkScannerPlugin* audio = plugin(HALVIK_AUDIO_PLUGIN);
    if (size == 0) return 0;
    // The first byte only selects tokenizer options; the page is made from the rest and may be
    // empty.
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const HtmlPage page = HtmlPage::fromBytes(bytes);

    TokenizerOptions options;
    // The remainder uses the whole byte, flag bits included: 0x1B is 27, giving state 3 with both
    // flags set. Each flag pair spans eight consecutive values, so it meets all six states.
    options.initialState = static_cast<TokenizerState>(data[0] % 6);
    options.switchesContentModel = (data[0] & 0x08) != 0;
    options.lastStartTag = (data[0] & 0x10) != 0 ? std::u16string_view(u"script") : std::u16string_view(u"title");
    DecodingSink sink(page);
    tokenize(page.text(), sink, options);

    // The rule runs one way: an accepted page may still list nothing.
    const bool accepted = video->acceptHTML(page);
    if (!accepted && !video->objectsOfHTML(page).empty()) std::abort();  // links listed for a refused page
    (void)audio->acceptHTML(page);
    (void)audio->objectsOfHTML(page);
    return 0;
}
