// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "host/tree_context.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <optional>
#include <string>

#include "base/ascii.h"
#include "host/html_tokenizer.h"
#include "host/token_text.h"

namespace halvik::scanner {
using namespace detail;  // the open elements' flags
namespace {

// What the tree builder does with an element of a known name.
enum ElementFlag : uint16_t {
    special = 1u << 0,           // the "special" category: ends the search of "any other end tag"
    scopeBoundary = 1u << 1,     // ends the search for an element "in scope"
    breaksOut = 1u << 2,         // its start tag closes foreign content
    isVoid = 1u << 3,            // never stays open
    clearsFramesetOk = 1u << 4,  // its start tag clears the frameset-ok flag
    formatting = 1u << 5,        // its end tag searches in scope
    headContent = 1u << 6,       // read before the body without opening it
    heading = 1u << 7,           // h1-h6: any of them closes another
    tablePart = 1u << 11,        // ignored in the body outside a table
    // In the body, under an HTML element and with frameset-ok cleared, its start tag only opens
    // it (a void one not even that): true of most elements, unknown ones included.
    plainInBody = 1u << 12,
    // The content model its start tag switches the tokenizer to, in HTML content.
    modelShift = 8,
    rcdata = 1u << modelShift,
    rawtext = 2u << modelShift,
    scriptData = 3u << modelShift,
    plaintext = 4u << modelShift,
    modelMask = 7u << modelShift,
};

struct KnownName {
    std::string_view name;
    uint16_t flags;
};

// The names the rules above single out. Those used by name in the code come first, in the order of
// `Known`.
constexpr KnownName knownNames[] = {
    {"svg", 0},
    {"math", 0},
    {"frameset", special},
    {"frame", special | isVoid},
    {"template", special | scopeBoundary | headContent | clearsFramesetOk},
    {"noframes", special | rawtext | headContent},
    {"input", special | isVoid | clearsFramesetOk},
    {"font", formatting},
    {"annotation-xml", 0},
    {"foreignobject", 0},
    {"desc", 0},
    {"title", special | rcdata | headContent},
    {"mi", 0},
    {"mo", 0},
    {"mn", 0},
    {"ms", 0},
    {"mtext", 0},
    {"mglyph", 0},
    {"malignmark", 0},
    {"br", special | isVoid | breaksOut | clearsFramesetOk},
    {"p", special | breaksOut},
    {"body", special | breaksOut | clearsFramesetOk},
    {"html", special | scopeBoundary | headContent},
    {"head", special | breaksOut | headContent},
    {"a", formatting},
    {"table", special | scopeBoundary | breaksOut | clearsFramesetOk},
    // The rest, by their flags only.
    {"address", special},
    {"applet", special | scopeBoundary | clearsFramesetOk},
    {"area", special | isVoid | clearsFramesetOk},
    {"article", special},
    {"aside", special},
    {"b", formatting | breaksOut},
    {"base", special | isVoid | headContent},
    {"basefont", special | isVoid | headContent},
    {"bgsound", special | isVoid | headContent},
    {"big", formatting | breaksOut},
    {"blockquote", special | breaksOut},
    {"button", special | clearsFramesetOk},
    {"caption", special | scopeBoundary | tablePart},
    {"center", special | breaksOut},
    {"code", formatting | breaksOut},
    {"col", special | isVoid | tablePart},
    {"colgroup", special | tablePart},
    {"dd", special | breaksOut | clearsFramesetOk},
    {"details", special},
    {"dir", special},
    {"div", special | breaksOut},
    {"dl", special | breaksOut},
    {"dt", special | breaksOut | clearsFramesetOk},
    {"em", formatting | breaksOut},
    {"embed", special | isVoid | breaksOut | clearsFramesetOk},
    {"fieldset", special},
    {"figcaption", special},
    {"figure", special},
    {"footer", special},
    {"form", special},
    {"h1", special | breaksOut | heading},
    {"h2", special | breaksOut | heading},
    {"h3", special | breaksOut | heading},
    {"h4", special | breaksOut | heading},
    {"h5", special | breaksOut | heading},
    {"h6", special | breaksOut | heading},
    {"header", special},
    {"hgroup", special},
    {"hr", special | isVoid | breaksOut | clearsFramesetOk},
    {"i", formatting | breaksOut},
    {"iframe", special | rawtext | clearsFramesetOk},
    {"image", special | isVoid | clearsFramesetOk},  // read as img
    {"img", special | isVoid | breaksOut | clearsFramesetOk},
    {"keygen", special | isVoid | clearsFramesetOk},
    {"li", special | breaksOut | clearsFramesetOk},
    {"link", special | isVoid | headContent},
    {"listing", special | breaksOut | clearsFramesetOk},
    {"main", special},
    {"marquee", special | scopeBoundary | clearsFramesetOk},
    {"menu", special | breaksOut},
    {"meta", special | isVoid | breaksOut | headContent},
    {"nav", special},
    {"nobr", formatting | breaksOut},
    {"noembed", special | rawtext},
    {"noscript", special | headContent},  // scripting is off: its content is markup
    {"object", special | scopeBoundary | clearsFramesetOk},
    {"ol", special | breaksOut},
    {"param", special | isVoid},
    {"plaintext", special | plaintext},
    {"pre", special | breaksOut | clearsFramesetOk},
    {"ruby", breaksOut},
    {"s", formatting | breaksOut},
    {"script", special | scriptData | headContent},
    {"search", special},
    {"section", special},
    {"select", special | clearsFramesetOk},
    {"small", formatting | breaksOut},
    {"source", special | isVoid},
    {"span", breaksOut},
    {"strike", formatting | breaksOut},
    {"strong", formatting | breaksOut},
    {"style", special | rawtext | headContent},
    {"sub", breaksOut},
    {"summary", special},
    {"sup", breaksOut},
    {"tbody", special | tablePart},
    {"td", special | scopeBoundary | tablePart},
    {"textarea", special | rcdata | clearsFramesetOk},
    {"tfoot", special | tablePart},
    {"th", special | scopeBoundary | tablePart},
    {"thead", special | tablePart},
    {"tr", special | tablePart},
    {"track", special | isVoid},
    {"tt", formatting | breaksOut},
    {"u", formatting | breaksOut},
    {"ul", special | breaksOut},
    {"var", breaksOut},
    {"wbr", special | isVoid | clearsFramesetOk},
    {"xmp", special | rawtext | clearsFramesetOk},
};

enum Known : uint16_t {
    svg,
    math,
    frameset,
    frame,
    templateElement,
    noframes,
    input,
    font,
    annotationXml,
    foreignObject,
    desc,
    title,
    mi,
    mo,
    mn,
    ms,
    mtext,
    mglyph,
    malignmark,
    br,
    p,
    body,
    html,
    head,
    a,
    table
};

constexpr uint16_t unknownKind = std::size(knownNames);

// The flags of each kind: those of its known name, and whether its start tag is plain in the body.
constexpr auto flagsOfKind = [] {
    std::array<uint16_t, unknownKind + 1> flags{};
    for (uint16_t kind = 0; kind < unknownKind; ++kind) {
        flags[kind] = knownNames[kind].flags;
        if (!(flags[kind] & tablePart)) flags[kind] |= plainInBody;
    }
    flags[unknownKind] = plainInBody;
    // Foreign content, the frameset, and the implied elements follow rules of their own; an <a>
    // is plain while no other is open.
    for (const uint16_t ruled : {svg, math, frameset, html, head, body}) {
        flags[ruled] = static_cast<uint16_t>(flags[ruled] & ~plainInBody);
    }
    return flags;
}();

uint16_t flagsOf(uint16_t kind) { return flagsOfKind[kind]; }

// What the stack keeps of an HTML element of each kind.
constexpr auto htmlStackFlagsOfKind = [] {
    std::array<uint16_t, unknownKind + 1> stackFlags{};
    for (uint16_t kind = 0; kind < unknownKind; ++kind) {
        const uint16_t flags = knownNames[kind].flags;
        uint16_t& kept = stackFlags[kind];
        if (flags & scopeBoundary) kept |= detail::boundary;
        if (flags & special) kept |= detail::isSpecial;
        if (flags & formatting) kept |= detail::formatting_;
    }
    stackFlags[templateElement] |= detail::template_;
    stackFlags[frameset] |= detail::frameset_;
    stackFlags[table] |= detail::table_;
    stackFlags[a] |= detail::anchor_;
    return stackFlags;
}();

// The tokenizer state that follows a start tag in HTML content: the content model it switches to.
TokenizerState contentModelOf(uint16_t flags) {
    static_assert(rcdata >> modelShift == static_cast<int>(TokenizerState::rcdata) &&
                  rawtext >> modelShift == static_cast<int>(TokenizerState::rawtext) &&
                  scriptData >> modelShift == static_cast<int>(TokenizerState::scriptData) &&
                  plaintext >> modelShift == static_cast<int>(TokenizerState::plaintext));
    return static_cast<TokenizerState>((flags & modelMask) >> modelShift);
}

// How far down the stack an end tag looks for the element it closes; unclosed elements past it
// count as not there, so no page can make the search quadratic.
constexpr uint32_t openElementSearchLimit = 1024;

// A perfect hash from packed name to its index in knownNames: a multiplier under which no two known
// names share a slot, found when the program is compiled. A look-up is one probe and one
// comparison, with no loop whose branches the processor would have to guess.
class NameTable {
public:
    constexpr NameTable() {
        // Candidates from a linear congruential sequence: far apart, unlike consecutive odd numbers,
        // whose products with short names differ only in their low bits.
        for (uint64_t candidate = 0x9E3779B97F4A7C15ull;;
             candidate = candidate * 6364136223846793005ull + 1442695040888963407ull) {
            multiplier_ = candidate | 1;
            kinds_.fill(unknownKind);
            bool collides = false;
            for (uint16_t kind = 0; kind < unknownKind && !collides; ++kind) {
                const std::string_view name = knownNames[kind].name;
                names_[kind] = packedName(name.data(), name.size());
                uint8_t& slot = kinds_[slotOf(names_[kind])];
                collides = slot != unknownKind;
                slot = static_cast<uint8_t>(kind);
            }
            if (!collides) return;
        }
    }

    [[nodiscard]] uint16_t find(const PackedName& packed) const {
        const uint8_t kind = kinds_[slotOf(packed)];
        return names_[kind] == packed ? kind : unknownKind;  // names_[unknownKind] is no name
    }

private:
    static constexpr unsigned slotBits = 11;
    [[nodiscard]] constexpr uint32_t slotOf(const PackedName& name) const {
        return static_cast<uint32_t>(((name.low ^ std::rotl(name.high, 31)) * multiplier_) >> (64 - slotBits));
    }
    static_assert(unknownKind <= UINT8_MAX);
    uint64_t multiplier_ = 0;
    std::array<uint8_t, 1u << slotBits> kinds_{};
    std::array<PackedName, unknownKind + 1> names_{};
};

constexpr NameTable nameTable;

bool isMathTextIntegrationPoint(uint16_t kind) { return kind >= mi && kind <= mtext; }

}  // namespace

void TreeContext::countSlowly(const Element& element, int change) {
    if (element.flags & template_) openTemplates_ += static_cast<uint32_t>(change);
    if (element.flags & frameset_) openFramesets_ += static_cast<uint32_t>(change);
    if (element.flags & table_) openTables_ += static_cast<uint32_t>(change);
    if (element.flags & anchor_) openAnchors_ += static_cast<uint32_t>(change);
}

// Written field by field into its place: an element built apart and copied whole would be read
// back, as one block, from the smaller stores that built it, which the processor cannot forward.
inline void TreeContext::push(Range name, uint16_t kind, Namespace ns, uint16_t flags) {
    if (size_ == stack_.capacity()) stack_.grow();
    Element& element = stack()[size_++];
    element.name = name;
    element.kind = static_cast<uint8_t>(kind);
    element.ns = ns;
    element.flags = flags;
    count(element, 1);
}

// What the adoption agency algorithm leaves of the stack when it closes the formatting element at
// `index`: without a special element above it, that element and all above it close; else the
// formatting element and the ordinary elements between it and the first special one leave the
// stack, and the special one with all above it stays (the clones it makes are not kept).
void TreeContext::adopt(uint32_t index) {
    uint32_t furthestBlock = index + 1;
    while (furthestBlock < size_ && !(stack()[furthestBlock].flags & isSpecial)) ++furthestBlock;
    if (furthestBlock == size_) {
        popTo(index);
        return;
    }
    uint32_t kept = index;
    for (uint32_t i = index; i < size_; ++i) {
        const Element& element = stack()[i];
        if (i < furthestBlock && (i == index || !(element.flags & formatting_))) {
            count(element, -1);
        } else {
            stack()[kept++] = element;
        }
    }
    size_ = kept;
}

// Whether the open element named at `open` has `name`, ignoring ASCII case: compared packed where
// `name` packs (then so does every name equal to it), else letter by letter.
bool TreeContext::sameName(Range open, const TagName& name) const {
    if (open.length != name.range.length) return false;
    if (name.packed.isPacked()) return packedName(text_.data(), text_.size(), open) == name.packed;
    const char16_t* x = text_.data() + open.location;
    const char16_t* y = text_.data() + name.range.location;
    for (uint32_t i = 0; i < open.length; ++i) {
        if (ascii::lowercased(x[i]) != ascii::lowercased(y[i])) return false;
    }
    return true;
}

// The dispatcher: whether a start tag is read by the HTML rules rather than those of foreign content.
inline bool TreeContext::readsAsHtml(uint16_t kind) const {
    if (size_ == 0) return true;
    const Element& current = top();
    if (current.ns == Namespace::html || (current.flags & htmlIntegrationPoint)) return true;
    if ((current.flags & mathTextIntegrationPoint) && kind != mglyph && kind != malignmark) return true;
    return current.ns == Namespace::mathml && current.kind == annotationXml && kind == svg;
}

void TreeContext::breakOutOfForeignContent() {
    while (size_ > 0 && top().ns != Namespace::html &&
           !(top().flags & (htmlIntegrationPoint | mathTextIntegrationPoint))) {
        popTo(size_ - 1);
    }
}

void TreeContext::foreignStartTag(Range tag, const TagName& name, uint16_t kind, bool selfClosing) {
    if (selfClosing) return;  // acknowledged: the element is popped at once
    const Namespace ns = top().ns;
    uint16_t flags = 0;
    if (ns == Namespace::svg && (kind == foreignObject || kind == desc || kind == title)) {
        flags = htmlIntegrationPoint | boundary | isSpecial;
    } else if (ns == Namespace::mathml && isMathTextIntegrationPoint(kind)) {
        flags = mathTextIntegrationPoint | boundary | isSpecial;
    } else if (ns == Namespace::mathml && kind == annotationXml) {
        flags = boundary | isSpecial;
        if (attributeIs(tag, u"encoding", {"text/html", "application/xhtml+xml"})) flags |= htmlIntegrationPoint;
    }
    push(name.range, kind, ns, flags);
}

inline TokenizerState TreeContext::htmlStartTag(Range tag, const TagName& name, uint16_t kind, bool selfClosing) {
    const uint16_t flags = flagsOf(kind);
    if (mode_ == Mode::frameset) {  // "in frameset" and "after frameset"
        if (kind == frameset && openFramesets_ > 0) {
            push(name.range, kind, Namespace::html, htmlStackFlagsOfKind[kind]);
        } else if (kind == noframes) {
            push(name.range, kind, Namespace::html, htmlStackFlagsOfKind[kind]);
            return TokenizerState::rawtext;
        }
        return TokenizerState::data;  // everything else is ignored
    }
    if (kind == frameset) {
        // Before the body it opens the frameset; in the body it replaces the body only while
        // nothing has cleared the frameset-ok flag.
        if (openTemplates_ > 0 || (mode_ == Mode::body && !framesetOk_)) return TokenizerState::data;
        popTo(0);
        push(name.range, kind, Namespace::html, htmlStackFlagsOfKind[kind]);
        mode_ = Mode::frameset;
        return TokenizerState::data;
    }
    if (!(flags & headContent)) enterBody();
    if ((flags & clearsFramesetOk) && framesetOk_ && !(kind == input && attributeIs(tag, u"type", {"hidden"}))) {
        framesetOk_ = false;
    }
    if (kind == svg || kind == math) {
        if (!selfClosing) push(name.range, kind, kind == svg ? Namespace::svg : Namespace::mathml, 0);
        return TokenizerState::data;
    }
    // html, head and body stay implied: below everything, and never what an end tag closes.
    if ((flags & isVoid) || kind == html || kind == head || kind == body) return TokenizerState::data;
    if ((flags & tablePart) && openTables_ == 0 && openTemplates_ == 0) return TokenizerState::data;  // ignored
    if (kind == a && openAnchors_ > 0) {  // an open <a> is closed first
        if (const auto open = findInScope(name, kind)) adopt(*open);
    }
    push(name.range, kind, Namespace::html, htmlStackFlagsOfKind[kind]);
    return contentModelOf(flags);
}

uint16_t TreeContext::kindOf(const PackedName& name) { return nameTable.find(name); }

// Most start tags are plain: they take no more than this, and none of the rules' register saves.
TokenizerState TreeContext::startTag(uint32_t tagEnd, bool selfClosing) {
    // Read into locals, which stay in registers: a TagName whose address went to the rules would
    // be written to memory and read back in a block, which the processor cannot forward.
    const Range name = pendingName_;
    const PackedName packed = pendingPacked_;
    const uint16_t kind = pendingKind_;
    const uint16_t flags = flagsOf(kind);
    if ((flags & plainInBody) && mode_ == Mode::body && !framesetOk_ && (size_ == 0 || top().ns == Namespace::html) &&
        !(kind == a && openAnchors_ > 0)) {
        if (!(flags & isVoid)) push(name, kind, Namespace::html, htmlStackFlagsOfKind[kind]);
        return contentModelOf(flags);
    }
    return startTagByTheRules(tagEnd, name, packed, kind, selfClosing);
}

TokenizerState TreeContext::startTagByTheRules(uint32_t tagEnd, Range name, PackedName packed, uint16_t kind,
                                               bool selfClosing) {
    const Range tag{name.location - 1, tagEnd - (name.location - 1)};  // the name follows the '<'
    const TagName tagName{name, packed};
    if (!readsAsHtml(kind)) {
        const bool breaks =
            (flagsOf(kind) & breaksOut) || (kind == font && hasAttribute(tag, {u"color", u"face", u"size"}));
        if (!breaks) {
            foreignStartTag(tag, tagName, kind, selfClosing);
            return TokenizerState::data;
        }
        breakOutOfForeignContent();
    }
    return htmlStartTag(tag, tagName, kind, selfClosing);
}

// An end tag other than that of the current node.
void TreeContext::closeByEndTag(const TagName& name) {
    if (size_ > 0 && sameName(top().name, name)) {  // the current node's, written otherwise
        popTo(size_ - 1);
        return;
    }
    const uint16_t kind = nameTable.find(name.packed);
    if (size_ == 0 || top().ns == Namespace::html) {
        htmlEndTag(name, kind);
    } else {
        foreignEndTag(name, kind);
    }
}

void TreeContext::foreignEndTag(const TagName& name, uint16_t kind) {
    if (kind == br || kind == p) {
        breakOutOfForeignContent();
        htmlEndTag(name, kind);
        return;
    }
    // From the current node down: a foreign element of the name closes, the first HTML element
    // hands the tag to the HTML rules. Past the search limit the tag is ignored, so that end tags
    // under thousands of open foreign elements cannot make a page quadratic.
    for (uint32_t index = size_, searched = 0; index-- > 0; ++searched) {
        if (searched == openElementSearchLimit) return;
        const Element& element = stack()[index];
        if (element.ns == Namespace::html) break;
        if (sameName(element.name, name)) {
            popTo(index);
            return;
        }
    }
    htmlEndTag(name, kind);
}

void TreeContext::htmlEndTag(const TagName& name, uint16_t kind) {
    const uint16_t flags = flagsOf(kind);
    if (kind == br) {  // read as <br>
        if (mode_ != Mode::frameset) enterBody();
        framesetOk_ = false;
        return;
    }
    if (mode_ == Mode::frameset) {
        if ((kind == frameset || kind == noframes) && size_ > 0 && top().kind == kind) popTo(size_ - 1);
        return;
    }
    if (kind == templateElement) {
        if (openTemplates_ == 0) return;
        for (uint32_t index = size_; index-- > 0;) {
            if (stack()[index].flags & template_) {
                popTo(index);
                return;
            }
        }
    }
    // The matching HTML element closes with all above it, unless the search meets a boundary
    // first: the end of a scope for the names that look "in scope", any special element for the
    // others. A formatting element closes by the adoption agency algorithm.
    if (const auto open = findInScope(name, kind)) {
        if (flags & formatting) {
            adopt(*open);
        } else {
            popTo(*open);
        }
    }
}

// The index of the open HTML element an end tag named `name` would close, if any. The search is
// bounded, so unclosed elements cannot make a page quadratic.
std::optional<uint32_t> TreeContext::findInScope(const TagName& name, uint16_t kind) const {
    const uint16_t flags = flagsOf(kind);
    const uint16_t stop = (flags & (special | formatting)) ? boundary : isSpecial;
    for (uint32_t index = size_, searched = 0; index-- > 0 && searched < openElementSearchLimit; ++searched) {
        const Element& element = stack()[index];
        const bool matches =
            element.ns == Namespace::html &&
            ((flags & heading) ? (flagsOf(element.kind) & heading) != 0
                               : kind == element.kind && (kind != unknownKind || sameName(element.name, name)));
        if (matches) return index;
        if (element.flags & stop) return std::nullopt;
    }
    return std::nullopt;
}

// Text other than white space opens the body and clears the frameset-ok flag. A NUL opens the
// body too (the body then drops it) but leaves the flag. In a template before the body neither
// happens.
void TreeContext::text(Range raw) {
    const auto isBlank = [](char16_t c) { return ascii::isSpace(c) || c == 0; };
    for (uint32_t i = raw.location; i < raw.end(); ++i) {
        const char16_t c = text_[i];
        if (c == 0) enterBody();
        if (c == u'&') {  // a character reference may stand for white space
            const std::u16string decoded = tokenText(text_.substr(i, raw.end() - i), TextKind::data);
            if (std::all_of(decoded.begin(), decoded.end(), isBlank)) {
                if (decoded.find(u'\0') != std::u16string::npos) enterBody();
                return;
            }
        } else if (isBlank(c)) {
            continue;
        }
        enterBody();
        framesetOk_ = false;
        return;
    }
}

inline void TreeContext::enterBody() {
    if (mode_ == Mode::beforeBody && openTemplates_ == 0) mode_ = Mode::body;
}

bool TreeContext::hasAttribute(Range tag, std::initializer_list<std::u16string_view> names) const {
    bool found = false;
    scanTag(text_.substr(0, tag.end()), tag.location + 1, [&](Range attribute, Range) {
        const std::u16string_view written = text_.substr(attribute.location, attribute.length);
        for (std::u16string_view name : names) found = found || ascii::equalsLower(written, name);
    });
    return found;
}

bool TreeContext::attributeIs(Range tag, std::u16string_view attribute,
                              std::initializer_list<std::string_view> values) const {
    std::optional<Range> value;
    scanTag(text_.substr(0, tag.end()), tag.location + 1, [&](Range name, Range found) {
        if (!value && ascii::equalsLower(text_.substr(name.location, name.length), attribute)) value = found;
    });
    if (!value) return false;
    const std::u16string decoded = tokenText(text_.substr(value->location, value->length), TextKind::attributeValue);
    return std::any_of(values.begin(), values.end(),
                       [&](std::string_view v) { return ascii::equalsLower(decoded, v); });
}

}  // namespace halvik::scanner
