// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The little of the HTML tree builder a tokenizer needs to read a page as a browser does, without
// building a tree: the names and namespaces of the open elements, and the insertion modes that
// decide whether a start tag switches the tokenizer into raw text.
//
// What it follows of the tree-construction rules:
//  - foreign content: <svg> and <math> open SVG and MathML subtrees in which <script>, <style>,
//    <title>, <textarea> and the like are foreign elements (no raw text); HTML integration points
//    (SVG foreignObject, desc, title; MathML annotation-xml with encoding text/html or
//    application/xhtml+xml) and MathML text integration points (mi, mo, mn, ms, mtext) read start
//    tags as HTML again; the start tags that break out of foreign content (b, div, p, table, font
//    with color/face/size, ...) and the end tags </br> and </p> close the foreign elements;
//    `<![CDATA[` opens a CDATA section only where the current node is a foreign element;
//  - "in frameset" and "after frameset": only <frameset>, <frame> and <noframes> are read there,
//    so any other start tag is ignored and never switches the tokenizer; <frameset> replaces the
//    body only while the frameset-ok flag holds (no text but white space, none of the tags that
//    clear it, no <template> yet);
//  - template: it clears the frameset-ok flag and its end tag closes what is open inside it;
//  - select: the current standard's rules, in which the content of a <select> is read by the
//    "in body" rules (so <style>, <script>, <textarea> there switch the tokenizer as anywhere);
//  - scripting is off: <noscript> content is markup.
//  - of the rest, what decides when foreign content ends: end tags close the open element they
//    match within its scope; an <a> or a formatting end tag closes by the adoption agency
//    algorithm (its effect on the stack, not its clones); table parts outside a table are ignored.
// HTML elements the tree builder would close implicitly (an open <p> before a <div>, an <li>
// before the next) stay open here until their end tag or that of an element around them; only
// an end tag that matches such an element with foreign content above it can tell the difference.
// An end tag looks at most 1,024 open elements down for the element it closes and is ignored
// past that, so that no page can make the tree context quadratic. An open element takes 12 bytes
// (where its name is written in the page, what it is and its flags), and the stack grows without
// copying, so a page nested ten million deep needs 120 MB beside its text.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "halvik/types.h"
#include "host/growing_stack.h"
#include "host/tag_name.h"

namespace halvik::scanner {

// The tokenizer states a run may begin in (the content models of the HTML document).
enum class TokenizerState : uint8_t { data, rcdata, rawtext, scriptData, plaintext, cdataSection };

namespace detail {
// What the tree context's stack keeps of an element beside its name and namespace.
enum OpenElementFlag : uint16_t {
    htmlIntegrationPoint = 1u << 0,
    mathTextIntegrationPoint = 1u << 1,
    boundary = 1u << 2,   // ends a scope: scopeBoundary, or a foreign element that is one
    isSpecial = 1u << 3,  // special, or a foreign element that is
    template_ = 1u << 4,
    frameset_ = 1u << 5,
    table_ = 1u << 6,
    formatting_ = 1u << 7,
    anchor_ = 1u << 8,
    // The elements whose open ones are counted.
    counted = template_ | frameset_ | table_ | anchor_,
};
}  // namespace detail

class TreeContext {
public:
    explicit TreeContext(std::u16string_view text) : text_(text) {}
    TreeContext(const TreeContext&) = delete;
    TreeContext& operator=(const TreeContext&) = delete;

    // A start tag named `name` is being read. Its name is looked up now, so that the processor
    // can do that while the tokenizer reads the attributes.
    void startTagNamed(Range name) {
        pendingName_ = name;
        pendingPacked_ = packedName(text_.data(), text_.size(), name);
        pendingKind_ = kindOf(pendingPacked_);
    }
    // That start tag was read in full, from the '<' before its name up to `tagEnd` (the index
    // after its '>'); returns the tokenizer state that follows it. The end comes alone, in a
    // register of its own: a range built from it would be written in halves and read back whole,
    // which the processor cannot forward.
    TokenizerState startTag(uint32_t tagEnd, bool selfClosing);
    void endTag(Range name) {
        // Most end tags close the current node (in HTML and foreign content alike), and are
        // written as its start tag was.
        if (size_ > 0 && isWrittenAlike(text_.data(), text_.size(), top().name, name)) {
            popTo(size_ - 1);
        } else {
            closeByEndTag(TagName{name, packedName(text_.data(), text_.size(), name)});
        }
    }
    // Character data (not raw text) was read; only matters while `watchesText()`.
    void text(Range raw);
    [[nodiscard]] bool watchesText() const { return mode_ == Mode::beforeBody || (framesetOk_ && mode_ == Mode::body); }
    // Whether "<![CDATA[" opens a CDATA section: the current node is not an HTML element.
    [[nodiscard]] bool inForeignContent() const { return size_ > 0 && top().ns != Namespace::html; }

private:
    enum class Namespace : uint8_t { html, svg, mathml };
    enum class Mode : uint8_t { beforeBody, body, frameset };
    // A tag's name with its packed form, for the rules to compare and look up.
    struct TagName {
        Range range;
        PackedName packed;
    };
    // An open element. Its name is compared where the page holds it.
    struct Element {
        Range name;
        uint8_t kind;  // index into the known names, or `unknownKind`
        Namespace ns;
        uint16_t flags;  // detail::OpenElementFlag
    };
    static_assert(sizeof(Element) <= 16, "ten million open elements must fit into 160 MB");

    [[nodiscard]] Element* stack() { return stack_.data(); }
    [[nodiscard]] const Element* stack() const { return stack_.data(); }
    [[nodiscard]] const Element& top() const { return stack()[size_ - 1]; }
    void push(Range name, uint16_t kind, Namespace ns, uint16_t flags);
    // Pops the element at `index` and all above it.
    void popTo(uint32_t index) {
        while (size_ > index) count(stack()[--size_], -1);
    }
    void adopt(uint32_t index);
    void count(const Element& element, int change) {
        if (!(element.flags & detail::counted)) return;  // most elements
        countSlowly(element, change);
    }
    void countSlowly(const Element& element, int change);
    [[nodiscard]] std::optional<uint32_t> findInScope(const TagName& name, uint16_t kind) const;
    [[nodiscard]] bool readsAsHtml(uint16_t kind) const;
    // Kept out of line, so that the plain start tags need not save the registers it uses.
    [[gnu::noinline]] TokenizerState startTagByTheRules(uint32_t tagEnd, Range name, PackedName packed, uint16_t kind,
                                                        bool selfClosing);
    TokenizerState htmlStartTag(Range tag, const TagName& name, uint16_t kind, bool selfClosing);
    void foreignStartTag(Range tag, const TagName& name, uint16_t kind, bool selfClosing);
    void closeByEndTag(const TagName& name);
    void htmlEndTag(const TagName& name, uint16_t kind);
    void foreignEndTag(const TagName& name, uint16_t kind);
    void breakOutOfForeignContent();
    void enterBody();
    [[nodiscard]] bool sameName(Range open, const TagName& name) const;
    [[nodiscard]] bool attributeIs(Range tag, std::u16string_view attribute,
                                   std::initializer_list<std::string_view> values) const;
    [[nodiscard]] bool hasAttribute(Range tag, std::initializer_list<std::u16string_view> names) const;

    static uint16_t kindOf(const PackedName& name);

    std::u16string_view text_;
    // The start tag being read, as startTagNamed found it.
    Range pendingName_;
    PackedName pendingPacked_;
    uint16_t pendingKind_ = 0;
    // The open elements, the current node last; in place up to 128 of them.
    GrowingStack<Element, 128> stack_;
    uint32_t size_ = 0;
    uint32_t openTemplates_ = 0;
    uint32_t openFramesets_ = 0;
    uint32_t openTables_ = 0;
    uint32_t openAnchors_ = 0;
    Mode mode_ = Mode::beforeBody;
    bool framesetOk_ = true;
};

}  // namespace halvik::scanner
