// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// An HTML tokenizer over UTF-16 text that follows the WHATWG tokenization rules and reports each
// token as ranges of code units into the text, so that it allocates nothing of its own.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "base/ascii.h"
#include "halvik/types.h"
#include "host/code_unit_search.h"
#include "host/token_text.h"
#include "host/tree_context.h"

namespace halvik::scanner {

// A start or end tag. `tag` runs from '<' through '>'; `name` is the name as written (use
// tokenName for its lower-cased form). End tags never report attributes.
struct TagToken {
    Range tag;
    Range name;
    bool isEndTag = false;
    bool selfClosing = false;
};

// A DOCTYPE; absent parts were missing from the text. Read the parts with tokenName (the name)
// and tokenText(..., TextKind::rawtext) (the identifiers).
struct DoctypeToken {
    std::optional<Range> name;
    std::optional<Range> publicId;
    std::optional<Range> systemId;
    bool forceQuirks = false;
};

struct TokenizerOptions {
    TokenizerState initialState = TokenizerState::data;
    // The name of the start tag an initial RCDATA, RAWTEXT or script state belongs to; its end
    // tag ends that state. Empty: no end tag does.
    std::u16string_view lastStartTag;
    // Whether the tokenizer state follows the tree builder as a document's parser does (see
    // TreeContext): the content of script, style, xmp, iframe, noembed, noframes, title, textarea
    // and plaintext elements in HTML content is raw text, so "<a>" there is no tag, and
    // "<![CDATA[" opens a CDATA section in foreign content. Off only for conformance tests that
    // state the tokenizer state themselves.
    bool switchesContentModel = true;
};

// A receiver of tokens with nothing to do; a sink derives from it and hides what it needs.
// Ranges point into the tokenized text. `attribute` is called for the attributes of a start tag
// before its `tag` call, duplicates included (the first of a name counts); attributes of a tag
// cut off by the end of the text are reported but the tag is not. Returning true from `tag`
// stops the run.
struct TokenSink {
    bool tag(const TagToken&) { return false; }
    void attribute(Range /*name*/, Range /*value*/) {}
    void text(Range /*raw*/, TextKind) {}
    void comment(Range /*raw*/) {}
    void doctype(const DoctypeToken&) {}
};

namespace detail {

// What ends each part of a tag, by code unit: a table look-up in place of four comparisons in
// the loops that read names and unquoted values.
enum TagDelimiter : uint8_t {
    endsTagName = 1,        // white space, '/', '>'
    endsAttributeName = 2,  // white space, '/', '>', '='
    endsUnquotedValue = 4,  // white space, '>'
};

inline constexpr std::array<uint8_t, 128> tagDelimiters = [] {
    std::array<uint8_t, 128> table{};
    for (char16_t c = 0; c < 128; ++c) {
        if (ascii::isSpace(c)) table[c] = endsTagName | endsAttributeName | endsUnquotedValue;
    }
    table['/'] = endsTagName | endsAttributeName;
    table['>'] = endsTagName | endsAttributeName | endsUnquotedValue;
    table['='] = endsAttributeName;
    return table;
}();

inline bool ends(char16_t c, TagDelimiter part) { return c < 128 && (tagDelimiters[c] & part) != 0; }

}  // namespace detail

// A tag read from its name on. `complete` is false when the text ends inside the tag, which
// then is no token at all.
struct TagScan {
    uint32_t end = 0;  // index after the '>'
    Range name;
    bool selfClosing = false;
    bool complete = false;
};
static_assert(sizeof(TagScan) <= 16, "a tag scan is returned and passed in two registers");

// The name of the tag that begins at `nameStart` (after "<" or "</").
inline Range tagNameAt(std::u16string_view text, uint32_t nameStart) {
    const char16_t* t = text.data();
    const auto n = static_cast<uint32_t>(text.size());
    uint32_t p = nameStart;
    while (p < n && !detail::ends(t[p], detail::endsTagName)) ++p;
    return Range{nameStart, p - nameStart};
}

// Reads the rest of the tag named `tagName` (as tagNameAt found it), calling
// `onAttribute(Range name, Range value)` for each attribute as written (a missing value is an
// empty range). Never reads past the end of `text`.
template <class OnAttribute>
TagScan scanAttributes(std::u16string_view text, Range tagName, OnAttribute&& onAttribute) {
    const char16_t* t = text.data();
    const auto n = static_cast<uint32_t>(text.size());
    uint32_t p = tagName.end();
    TagScan scan;
    scan.name = tagName;
    const auto complete = [&scan](uint32_t end) {
        scan.end = end;
        scan.complete = true;
        return scan;
    };
    for (;;) {
        while (p < n && ascii::isSpace(t[p])) ++p;  // before attribute name
        if (p >= n) return scan;
        if (t[p] == u'>') return complete(p + 1);
        if (t[p] == u'/') {  // a '/' not followed by '>' is dropped
            if (++p >= n) return scan;
            if (t[p] == u'>') {
                scan.selfClosing = true;
                return complete(p + 1);
            }
            continue;
        }
        const uint32_t nameBegin = p++;  // a leading '=' belongs to the name
        while (p < n && !detail::ends(t[p], detail::endsAttributeName)) ++p;
        const Range name{nameBegin, p - nameBegin};
        while (p < n && ascii::isSpace(t[p])) ++p;  // after attribute name
        if (p >= n) return scan;
        if (t[p] != u'=') {
            onAttribute(name, Range{p, 0});
            continue;
        }
        ++p;
        while (p < n && ascii::isSpace(t[p])) ++p;  // before attribute value
        if (p >= n) return scan;
        const char16_t quote = t[p];
        if (quote == u'"' || quote == u'\'') {
            const uint32_t valueBegin = p + 1;
            p = findFirstOf(t, valueBegin, n, quote);
            if (p >= n) return scan;
            onAttribute(name, Range{valueBegin, p - valueBegin});
            ++p;
            continue;
        }
        if (quote == u'>') {
            onAttribute(name, Range{p, 0});
            return complete(p + 1);
        }
        const uint32_t valueBegin = p;
        while (p < n && !detail::ends(t[p], detail::endsUnquotedValue)) ++p;
        if (p >= n) return scan;
        onAttribute(name, Range{valueBegin, p - valueBegin});
    }
}

// Reads the tag whose name begins at `nameStart` (after "<" or "</"), as scanAttributes does.
template <class OnAttribute>
TagScan scanTag(std::u16string_view text, uint32_t nameStart, OnAttribute&& onAttribute) {
    return scanAttributes(text, tagNameAt(text, nameStart), std::forward<OnAttribute>(onAttribute));
}

namespace detail {

template <class Sink>
class Tokenizer {
public:
    Tokenizer(std::u16string_view text, Sink& sink, const TokenizerOptions& options)
        : text_(text.substr(0, std::min<std::size_t>(text.size(), std::numeric_limits<uint32_t>::max() - 1))),
          t_(text_.data()),
          n_(static_cast<uint32_t>(text_.size())),
          sink_(sink),
          state_(options.initialState),
          lastStartTag_(options.lastStartTag),
          switchesContentModel_(options.switchesContentModel),
          context_(text_) {}

    void run() {
        uint32_t p = 0;
        while (p < n_ && !stopped_) {
            switch (state_) {
                case TokenizerState::data: p = data(p); break;
                case TokenizerState::rcdata: p = rawText(p, TextKind::rcdata); break;
                case TokenizerState::rawtext: p = rawText(p, TextKind::rawtext); break;
                case TokenizerState::scriptData: p = scriptData(p); break;
                case TokenizerState::plaintext: p = emitText(p, n_, TextKind::rawtext); break;
                case TokenizerState::cdataSection: p = cdataSection(p); break;
            }
        }
    }

private:
    uint32_t emitText(uint32_t begin, uint32_t end, TextKind kind) {
        if (end > begin) {
            const Range text{begin, end - begin};
            if ((kind == TextKind::data || kind == TextKind::cdata) && switchesContentModel_ &&
                context_.watchesText()) {
                context_.text(text);
            }
            sink_.text(text, kind);
        }
        return end;
    }

    // Emits the tag read by scanTag from the '<' at `lessThan`; returns where to go on. The scan
    // comes by value, in two registers: stored and read back by reference, its name straddles the
    // two stores, which the processor cannot forward.
    uint32_t emitTag(uint32_t lessThan, TagScan scan, bool isEndTag) {
        if (!scan.complete) return n_;  // the text ended inside the tag: no token
        const Range tag{lessThan, scan.end - lessThan};
        if (!isEndTag) {
            lastStartTag_ = text_.substr(scan.name.location, scan.name.length);
            if (switchesContentModel_) state_ = context_.startTag(scan.end, scan.selfClosing);
        } else {
            if (switchesContentModel_) context_.endTag(scan.name);
            state_ = TokenizerState::data;
        }
        stopped_ = sink_.tag(TagToken{tag, scan.name, isEndTag, scan.selfClosing});
        return scan.end;
    }

    uint32_t startTag(uint32_t lessThan) {
        const Range name = tagNameAt(text_, lessThan + 1);
        // Named to the tree context before the attributes are read, so that its look-up runs
        // while they are.
        if (switchesContentModel_) context_.startTagNamed(name);
        return emitTag(
            lessThan,
            scanAttributes(text_, name, [this](Range attribute, Range value) { sink_.attribute(attribute, value); }),
            false);
    }

    uint32_t endTag(uint32_t lessThan) {
        return emitTag(lessThan, scanTag(text_, lessThan + 2, [](Range, Range) {}), true);
    }

    // Whether "</name" at `lessThan` closes the element whose content is being read: the name
    // is the last start tag's, in ASCII letters, followed by white space, '/' or '>'.
    bool isAppropriateEndTag(uint32_t lessThan) const {
        const std::size_t length = lastStartTag_.size();
        const std::size_t nameAt = std::size_t{lessThan} + 2;
        if (length == 0 || nameAt + length >= n_ || t_[lessThan + 1] != u'/') return false;
        for (std::size_t i = 0; i < length; ++i) {
            const char16_t c = t_[nameAt + i];
            if (!ascii::isLetter(c) || ascii::lowercased(c) != ascii::lowercased(lastStartTag_[i])) return false;
        }
        const char16_t after = t_[nameAt + length];
        return ascii::isSpace(after) || after == u'/' || after == u'>';
    }

    uint32_t data(uint32_t p) {
        uint32_t textBegin = p;
        while (!stopped_ && state_ == TokenizerState::data) {
            const uint32_t lt = findFirstOf(t_, p, n_, u'<');
            if (lt + 1 >= n_) return emitText(textBegin, n_, TextKind::data);  // no '<', or '<' last
            const char16_t c = t_[lt + 1];
            if (ascii::isLetter(c)) {
                emitText(textBegin, lt, TextKind::data);
                p = textBegin = startTag(lt);
            } else if (c == u'/') {
                if (lt + 2 >= n_) return emitText(textBegin, n_, TextKind::data);  // "</" at the end is text
                emitText(textBegin, lt, TextKind::data);
                const char16_t first = t_[lt + 2];
                if (ascii::isLetter(first)) {
                    p = endTag(lt);
                } else if (first == u'>') {  // "</>" is dropped
                    p = lt + 3;
                } else {
                    p = bogusComment(lt + 2);
                }
                textBegin = p;
            } else if (c == u'!') {
                emitText(textBegin, lt, TextKind::data);
                p = textBegin = markupDeclaration(lt + 2);
            } else if (c == u'?') {
                emitText(textBegin, lt, TextKind::data);
                p = textBegin = bogusComment(lt + 1);
            } else {
                p = lt + 1;  // a '<' that opens nothing is text
            }
        }
        return p;
    }

    // RCDATA and RAWTEXT: text up to the end tag of the element.
    uint32_t rawText(uint32_t p, TextKind kind) {
        const uint32_t textBegin = p;
        for (;;) {
            const uint32_t lt = findFirstOf(t_, p, n_, u'<');
            if (lt >= n_) return emitText(textBegin, n_, kind);
            if (isAppropriateEndTag(lt)) {
                emitText(textBegin, lt, kind);
                return endTag(lt);
            }
            p = lt + 1;
        }
    }

    // Script data with its escaped ("<!--") and double-escaped ("<!--<script>") sections.
    uint32_t scriptData(uint32_t p) {
        enum class Escape : uint8_t {
            none,
            escaped,
            escapedDash,
            escapedDashDash,
            doubleEscaped,
            doubleEscapedDash,
            doubleEscapedDashDash
        };
        const uint32_t textBegin = p;
        Escape escape = Escape::none;
        while (p < n_) {
            if (escape == Escape::none) {
                const uint32_t lt = findFirstOf(t_, p, n_, u'<');
                if (lt >= n_) break;
                if (isAppropriateEndTag(lt)) {
                    emitText(textBegin, lt, TextKind::rawtext);
                    return endTag(lt);
                }
                p = lt + 1;
                if (p + 2 < n_ && t_[p] == u'!' && t_[p + 1] == u'-' && t_[p + 2] == u'-') {
                    escape = Escape::escapedDashDash;
                    p += 3;
                }
                continue;
            }
            const char16_t c = t_[p];
            const bool doubled = escape >= Escape::doubleEscaped;
            if (c == u'<') {
                if (!doubled && isAppropriateEndTag(p)) {
                    emitText(textBegin, p, TextKind::rawtext);
                    return endTag(p);
                }
                // "<script" opens and "</script" closes a double-escaped section.
                const bool closing = p + 1 < n_ && t_[p + 1] == u'/';
                if (doubled != closing) {
                    escape = doubled ? Escape::doubleEscaped : Escape::escaped;
                    ++p;
                    continue;
                }
                const uint32_t nameBegin = p + (closing ? 2 : 1);
                uint32_t q = nameBegin;
                while (q < n_ && ascii::isLetter(t_[q])) ++q;
                if (q > nameBegin && q < n_ && (ascii::isSpace(t_[q]) || t_[q] == u'/' || t_[q] == u'>')) {
                    const bool isScript = q - nameBegin == 6 && ascii::startsWithLower(text_, nameBegin, "script");
                    escape = isScript != doubled ? Escape::doubleEscaped : Escape::escaped;
                    p = q + 1;
                } else {
                    escape = doubled ? Escape::doubleEscaped : Escape::escaped;
                    p = q;
                }
                continue;
            }
            if (c == u'-') {
                if (escape == Escape::escaped || escape == Escape::doubleEscaped) {
                    escape = doubled ? Escape::doubleEscapedDash : Escape::escapedDash;
                } else {
                    escape = doubled ? Escape::doubleEscapedDashDash : Escape::escapedDashDash;
                }
            } else if (c == u'>' && (escape == Escape::escapedDashDash || escape == Escape::doubleEscapedDashDash)) {
                escape = Escape::none;
            } else {
                escape = doubled ? Escape::doubleEscaped : Escape::escaped;
            }
            ++p;
        }
        return emitText(textBegin, n_, TextKind::rawtext);
    }

    uint32_t cdataSection(uint32_t p) {
        const std::size_t end = text_.find(u"]]>", p);
        if (end == std::u16string_view::npos) return emitText(p, n_, TextKind::cdata);
        emitText(p, static_cast<uint32_t>(end), TextKind::cdata);
        state_ = TokenizerState::data;
        return static_cast<uint32_t>(end) + 3;
    }

    // After "<!": a comment, a DOCTYPE, or else a bogus comment.
    uint32_t markupDeclaration(uint32_t p) {
        if (p + 1 < n_ && t_[p] == u'-' && t_[p + 1] == u'-') return comment(p + 2);
        if (ascii::startsWithLower(text_, p, "doctype")) return doctype(p + 7);
        if (text_.substr(p, 7) == u"[CDATA[" && switchesContentModel_ && context_.inForeignContent()) {
            state_ = TokenizerState::cdataSection;
            return p + 7;
        }
        return bogusComment(p);
    }

    uint32_t bogusComment(uint32_t p) {
        const uint32_t end = findFirstOf(t_, p, n_, u'>');
        sink_.comment(Range{p, end - p});
        return end < n_ ? end + 1 : n_;
    }

    // A comment whose text begins at `begin`, after "<!--". It ends at "-->" or "--!>" (the
    // dashes may be those of "<!--"), or at the end of the text; its text is one run.
    uint32_t comment(uint32_t begin) {
        enum class State : uint8_t { start, startDash, body, endDash, end, endBang };
        State state = State::start;
        uint32_t dataEnd = begin;
        uint32_t p = begin;
        const auto emit = [&](uint32_t next) {
            sink_.comment(Range{begin, dataEnd - begin});
            return next;
        };
        while (p < n_) {
            const char16_t c = t_[p];
            switch (state) {
                case State::start:
                case State::startDash:
                    if (c == u'>') return emit(p + 1);  // "<!-->" and "<!--->" are empty comments
                    if (c == u'-') {
                        state = state == State::start ? State::startDash : State::end;
                        ++p;
                    } else {
                        state = State::body;
                    }
                    break;
                case State::body:
                    p = dataEnd = findFirstOf(t_, p, n_, u'-');
                    if (p < n_) {
                        state = State::endDash;
                        ++p;
                    }
                    break;
                case State::endDash:
                    if (c == u'-') {
                        state = State::end;
                        ++p;
                    } else {
                        state = State::body;
                    }
                    break;
                case State::end:
                    if (c == u'>') return emit(p + 1);
                    if (c == u'!') {
                        state = State::endBang;
                    } else if (c == u'-') {
                        dataEnd = p - 1;  // the first of three dashes is text
                    } else {
                        state = State::body;
                        break;
                    }
                    ++p;
                    break;
                case State::endBang:
                    if (c == u'>') return emit(p + 1);
                    dataEnd = p;  // "--!" is text
                    if (c == u'-') {
                        state = State::endDash;
                        ++p;
                    } else {
                        state = State::body;
                    }
                    break;
            }
        }
        return emit(n_);
    }

    // After "<!DOCTYPE".
    uint32_t doctype(uint32_t p) {
        DoctypeToken token;
        const auto emit = [&](uint32_t next, bool forceQuirks) {
            token.forceQuirks = token.forceQuirks || forceQuirks;
            sink_.doctype(token);
            return next;
        };
        const auto bogus = [&](uint32_t at, bool forceQuirks) {
            const uint32_t end = findFirstOf(t_, at, n_, u'>');
            return emit(end < n_ ? end + 1 : n_, forceQuirks);
        };
        const auto skipSpace = [&](uint32_t at) {
            while (at < n_ && ascii::isSpace(t_[at])) ++at;
            return at;
        };
        p = skipSpace(p);
        if (p >= n_) return emit(n_, true);
        if (t_[p] == u'>') return emit(p + 1, true);
        const uint32_t nameBegin = p;
        while (p < n_ && !ascii::isSpace(t_[p]) && t_[p] != u'>') ++p;
        token.name = Range{nameBegin, p - nameBegin};
        p = skipSpace(p);
        if (p >= n_) return emit(n_, true);
        if (t_[p] == u'>') return emit(p + 1, false);
        bool readingPublic = ascii::startsWithLower(text_, p, "public");
        if (!readingPublic && !ascii::startsWithLower(text_, p, "system")) return bogus(p, true);
        p += 6;
        bool afterKeyword = true;  // a keyword needs a quoted identifier; after the public one it may end
        for (;;) {
            const uint32_t spaced = skipSpace(p);
            if (spaced >= n_) return emit(n_, true);
            const char16_t c = t_[spaced];
            if (c == u'>') return emit(spaced + 1, afterKeyword);
            if (c != u'"' && c != u'\'') return bogus(spaced, true);
            const uint32_t idBegin = spaced + 1;
            uint32_t idEnd = idBegin;
            while (idEnd < n_ && t_[idEnd] != c && t_[idEnd] != u'>') ++idEnd;
            (readingPublic ? token.publicId : token.systemId) = Range{idBegin, idEnd - idBegin};
            if (idEnd >= n_) return emit(n_, true);
            if (t_[idEnd] == u'>') return emit(idEnd + 1, true);
            p = idEnd + 1;
            if (!readingPublic) break;
            readingPublic = false;
            afterKeyword = false;
        }
        p = skipSpace(p);
        if (p >= n_) return emit(n_, true);
        if (t_[p] == u'>') return emit(p + 1, false);
        return bogus(p, false);
    }

    std::u16string_view text_;
    const char16_t* t_;
    uint32_t n_;
    Sink& sink_;
    TokenizerState state_;
    std::u16string_view lastStartTag_;
    bool switchesContentModel_;
    TreeContext context_;
    bool stopped_ = false;
};

}  // namespace detail

// Tokenizes `text` (up to 2^32 - 2 code units) into `sink`. Never reads outside `text`, takes
// one pass and allocates nothing.
template <class Sink>
void tokenize(std::u16string_view text, Sink& sink, const TokenizerOptions& options = {}) {
    detail::Tokenizer<Sink>(text, sink, options).run();
}

}  // namespace halvik::scanner
