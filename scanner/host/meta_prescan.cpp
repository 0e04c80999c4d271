// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "host/meta_prescan.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "host/whatwg_decoding.h"

namespace halvik::scanner {
namespace {

using whatwg::Encoding;

struct Attribute {
    std::string name;
    std::string value;
};

// The bytes being scanned and the position in them. Reading past the end marks the scan as out of
// bytes, which ends the whole prescan.
class Scanner {
public:
    explicit Scanner(std::string_view bytes) : bytes_(bytes) {}

    [[nodiscard]] bool outOfBytes() const { return at_ >= bytes_.size(); }
    [[nodiscard]] std::size_t position() const { return at_; }
    [[nodiscard]] char byte() const { return bytes_[at_]; }
    [[nodiscard]] bool startsWith(std::string_view lower) const { return ascii::startsWithLower(bytes_, at_, lower); }
    void advance(std::size_t count = 1) { at_ += count; }
    // Moves to the first `what` at or after `from`, or past the end.
    void seek(std::string_view what, std::size_t from) { at_ = std::min(bytes_.find(what, from), bytes_.size()); }

    // The "get an attribute" algorithm; nothing when the tag ends (or the bytes do).
    std::optional<Attribute> attribute() {
        while (!outOfBytes() && (ascii::isSpace(byte()) || byte() == '/')) advance();
        if (outOfBytes() || byte() == '>') return std::nullopt;
        Attribute attribute;
        for (;; advance()) {  // the name
            if (outOfBytes()) return std::nullopt;
            const char c = byte();
            if (c == '=' && !attribute.name.empty()) break;
            if (ascii::isSpace(c)) {
                while (!outOfBytes() && ascii::isSpace(byte())) advance();
                if (outOfBytes()) return std::nullopt;
                if (byte() != '=') return attribute;
                break;
            }
            if (c == '/' || c == '>') return attribute;
            attribute.name.push_back(ascii::lowercased(c));
        }
        advance();  // past '='
        while (!outOfBytes() && ascii::isSpace(byte())) advance();
        if (outOfBytes()) return std::nullopt;
        const char first = byte();
        if (first == '"' || first == '\'') {
            for (advance(); !outOfBytes(); advance()) {
                if (byte() == first) {
                    advance();
                    return attribute;
                }
                attribute.value.push_back(ascii::lowercased(byte()));
            }
            return std::nullopt;
        }
        if (first == '>') return attribute;
        for (; !outOfBytes(); advance()) {
            if (ascii::isSpace(byte()) || byte() == '>') return attribute;
            attribute.value.push_back(ascii::lowercased(byte()));
        }
        return std::nullopt;
    }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

// The "algorithm for extracting a character encoding from a meta element", on a content value.
std::optional<Encoding> encodingInContent(std::string_view content) {
    std::size_t at = 0;
    for (;;) {
        const std::size_t found = content.find("charset", at);  // the value is lower-cased already
        if (found == std::string_view::npos) return std::nullopt;
        at = found + 7;
        while (at < content.size() && ascii::isSpace(content[at])) ++at;
        if (at >= content.size() || content[at] != '=') continue;
        ++at;
        while (at < content.size() && ascii::isSpace(content[at])) ++at;
        if (at >= content.size()) return std::nullopt;
        const char quote = content[at];
        if (quote == '"' || quote == '\'') {
            const std::size_t end = content.find(quote, at + 1);
            if (end == std::string_view::npos) return std::nullopt;
            return encodingOfLabel(content.substr(at + 1, end - at - 1));
        }
        std::size_t end = at;
        while (end < content.size() && !ascii::isSpace(content[end]) && content[end] != ';') ++end;
        return encodingOfLabel(content.substr(at, end - at));
    }
}

// The attributes of a <meta> tag, the scanner past "<meta" and the byte after it. Nothing when
// the tag declares no usable encoding; the scanner may then be out of bytes.
std::optional<Encoding> encodingOfMeta(Scanner& scanner) {
    std::vector<std::string> seen;  // the first attribute of a name counts
    bool gotPragma = false;
    std::optional<bool> needPragma;
    // Unset while no charset was named; an empty inner value when it named no encoding.
    std::optional<std::optional<Encoding>> charset;
    while (auto attribute = scanner.attribute()) {
        if (std::find(seen.begin(), seen.end(), attribute->name) != seen.end()) continue;
        seen.push_back(attribute->name);
        if (attribute->name == "http-equiv") {
            gotPragma = gotPragma || attribute->value == "content-type";
        } else if (attribute->name == "content") {
            const std::optional<Encoding> found = encodingInContent(attribute->value);
            if (found && !charset) {
                charset = found;
                needPragma = true;
            }
        } else if (attribute->name == "charset") {
            charset = encodingOfLabel(attribute->value);
            needPragma = false;
        }
    }
    if (scanner.outOfBytes() || !needPragma || (*needPragma && !gotPragma) || !*charset) return std::nullopt;
    const Encoding encoding = **charset;
    if (encoding == Encoding::utf_16be || encoding == Encoding::utf_16le) return Encoding::utf_8;
    if (encoding == Encoding::x_user_defined) return Encoding::windows_1252;
    return encoding;
}

}  // namespace

std::optional<Encoding> prescanForMetaEncoding(std::string_view bytes) {
    Scanner scanner(bytes);
    while (!scanner.outOfBytes()) {
        if (scanner.byte() != '<') {
            scanner.advance();
            continue;
        }
        const std::size_t lessThan = scanner.position();
        const auto at = [&](std::size_t offset) {
            return lessThan + offset < bytes.size() ? bytes[lessThan + offset] : '\0';
        };
        if (scanner.startsWith("<!--")) {
            scanner.seek("-->", lessThan + 2);  // the dashes may be those of "<!--"
            scanner.advance(2);                 // at its '>'
        } else if (scanner.startsWith("<meta") && (ascii::isSpace(at(5)) || at(5) == '/')) {
            scanner.advance(6);
            if (const auto encoding = encodingOfMeta(scanner)) return encoding;
        } else if (ascii::isLetter(at(1)) || (at(1) == '/' && ascii::isLetter(at(2)))) {
            while (!scanner.outOfBytes() && !ascii::isSpace(scanner.byte()) && scanner.byte() != '>') {
                scanner.advance();
            }
            while (scanner.attribute()) {
            }
        } else if (at(1) == '!' || at(1) == '/' || at(1) == '?') {
            scanner.seek(">", lessThan + 1);
        }
        if (scanner.outOfBytes()) return std::nullopt;
        scanner.advance();  // the next byte
    }
    return std::nullopt;
}

}  // namespace halvik::scanner
