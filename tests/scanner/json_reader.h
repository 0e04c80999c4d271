// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// A small JSON reader for test data: strings come out as UTF-16 and \uXXXX escapes as the code
// units they name (lone surrogates included), which the tokenizer test data relies on.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvik::scanner::testing {

// Parses a JSON text into a tree of Json values by recursive descent. JsonReader moves one
// position, at_, forward through the text: peek() skips white space and looks at the next
// character, next() takes one as it stands, and readValue() picks its branch from the first
// character and calls itself for members and elements. Only the Json field that matches kind is
// filled; the others keep their defaults, so reading boolean from a non-boolean gives false.
// Errors that the reader detects itself end in fail(), which throws with the byte position.
struct Json {
    enum class Kind { null, boolean, number, string, array, object };
    Kind kind = Kind::null;
    bool boolean = false;
    double number = 0;
    std::u16string string;
    std::vector<Json> array;
    // Members stay in the order of the text and repeated keys are all kept; find() returns the
    // first.
    std::vector<std::pair<std::u16string, Json>> object;

    // The member named `key` of an object, nullptr when there is none.
    [[nodiscard]] const Json* find(std::u16string_view key) const {
        for (const auto& [name, value] : object) {
            if (name == key) return &value;
        }
        return nullptr;
    }
};

class JsonReader {
public:
    // Keeps only a view, so the text must live until read() returns; strings in the result are
    // copies.
    explicit JsonReader(std::string_view text) : text_(text) {}

    // The whole text as one value; throws std::runtime_error on malformed JSON.
    Json read() {
        Json value = readValue();
        skipSpace();
        if (at_ != text_.size()) fail("trailing text");
        return value;
    }

private:
    [[noreturn]] void fail(const char* what) const {
        throw std::runtime_error(std::string("JSON: ") + what + " at byte " + std::to_string(at_));
    }

    void skipSpace() {
        while (at_ < text_.size() && std::string_view(" \n\r\t").find(text_[at_]) != std::string_view::npos) ++at_;
    }

    char next() {
        if (at_ >= text_.size()) fail("unexpected end");
        return text_[at_++];
    }

    char peek() {
        skipSpace();
        if (at_ >= text_.size()) fail("unexpected end");
        return text_[at_];
    }

    void expect(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) fail("unexpected word");
        at_ += word.size();
    }

    Json readValue() {
        Json value;
        const char c = peek();
        if (c == '{') {
            value.kind = Json::Kind::object;
            ++at_;
            if (peek() == '}') {
                ++at_;
                return value;
            }
            for (;;) {
                // Also reached after a comma, so a trailing comma before the closing brace is an
                // error.
                if (peek() != '"') fail("expected a key");
                ++at_;
                std::u16string key = readString();
                if (peek() != ':') fail("expected ':'");
                ++at_;
                value.object.emplace_back(std::move(key), readValue());
                const char separator = peek();
                ++at_;
                if (separator == '}') return value;
                if (separator != ',') fail("expected ',' or '}'");
            }
        }
        if (c == '[') {
            value.kind = Json::Kind::array;
            ++at_;
            if (peek() == ']') {
                ++at_;
                return value;
            }
            for (;;) {
                value.array.push_back(readValue());
                const char separator = peek();
                ++at_;
                if (separator == ']') return value;
                if (separator != ',') fail("expected ',' or ']'");
            }
        }
        if (c == '"') {
            ++at_;
            value.kind = Json::Kind::string;
            value.string = readString();
        } else if (c == 't' || c == 'f') {
            expect(c == 't' ? "true" : "false");
            value.kind = Json::Kind::boolean;
            value.boolean = c == 't';
        } else if (c == 'n') {
            expect("null");
        } else {
            const std::size_t begin = at_;
            while (at_ < text_.size() &&
                   std::string_view("+-0123456789.eE").find(text_[at_]) != std::string_view::npos) {
                ++at_;
            }
            // No number character was taken, so c begins no JSON value; a trailing comma in an
            // array ends up here at the closing bracket.
            if (begin == at_) fail("unexpected character");
            value.kind = Json::Kind::number;
            value.number = std::stod(std::string(text_.substr(begin, at_ - begin)));
        }
        return value;
    }

    static int hexValue(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        // Setting bit 0x20 folds upper case to lower: F becomes f and gives 15.
        if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
        return -1;
    }

    void appendCodePoint(std::u16string& out, char32_t point) {
        if (point >= 0x10000) {
            // 0xD7C0 is 0xD800 less 0x10000 >> 10, which takes off the 0x10000 offset in one step.
            // U+1F600 gives 0xD7C0 + 0x7D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
            out.push_back(static_cast<char16_t>(0xD7C0 + (point >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(point));
        }
    }

    // After the opening quote; UTF-8 is decoded, escapes give their code units.
    std::u16string readString() {
        std::u16string out;
        for (;;) {
            const auto c = static_cast<unsigned char>(next());
            if (c == '"') return out;
            if (c == '\\') {
                const char escape = next();
                if (escape == 'u') {
                    unsigned unit = 0;
                    for (int i = 0; i < 4; ++i) {
                        const int digit = hexValue(next());
                        if (digit < 0) fail("bad \\u escape");
                        unit = unit * 16 + static_cast<unsigned>(digit);
                    }
                    // Surrogates are neither paired nor rejected: each escape adds its own unit,
                    // so an escaped pair comes out as two units in order.
                    out.push_back(static_cast<char16_t>(unit));
                } else {
                    // Letters sit at even places, each followed by its control character: t is
                    // found at 2 and yields the tab at 3. A character that is not found, such as a
                    // quote, backslash or slash, stands for itself.
                    const std::string_view escapes = "n\nt\tr\rb\bf\f";
                    const std::size_t found = escapes.find(escape);
                    out.push_back(static_cast<char16_t>(
                        found != std::string_view::npos && found % 2 == 0 ? escapes[found + 1] : escape));
                }
                continue;
            }
            if (c < 0x80) {
                out.push_back(c);
                continue;
            }
            // The lead byte sets how many bytes follow and which of its bits count. For E2 82 AC,
            // extra is 2 and point goes 0x2, 0x82, 0x20AC; a text that ends within the sequence
            // fails in next().
            int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
            char32_t point = c & (c >= 0xF0 ? 0x07u : c >= 0xE0 ? 0x0Fu : 0x1Fu);
            while (extra-- > 0) point = (point << 6) | (static_cast<unsigned char>(next()) & 0x3Fu);
            appendCodePoint(out, point);
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace halvik::scanner::testing
