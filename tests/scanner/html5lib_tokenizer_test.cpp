// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The tokenizer against the html5lib tokenizer conformance tests (token streams; parse errors
// are not reported and not compared).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/html_tokenizer.h"
#include "host/token_text.h"
#include "json_reader.h"

namespace halvik::scanner {
namespace {

using testing::Json;
using testing::JsonReader;

// Runs html5lib's JSON test cases through tokenize() and compares the two token lists as plain
// strings. RecordingSink turns the tokenizer's callbacks into one string per token, and
// expectedTokens builds strings of the same shape from a case's JSON output, so a change to the
// format has to be made in both. Fields are joined by U+001F, which printable() shows as a bar
// when a case differs. Each case runs once per initial state, with a new sink each time.
constexpr char16_t separator = u'\x1F';
// Stands for a missing DOCTYPE field or a JSON null. The leading U+0001 keeps it apart from an
// empty string and from a field that really reads "null".
constexpr std::u16string_view absent = u"\x01null";

// Collects the tokens in one canonical text per token, merging adjacent character tokens.
class RecordingSink : public TokenSink {
public:
    explicit RecordingSink(std::u16string_view text) : text_(text) {}

    // A tag's attributes arrive before the tag itself, so this call takes what attribute() has
    // gathered in attributes_. A self-closing br gives StartTag, br, an empty attribute field and
    // self-closing, with a separator between them.
    bool tag(const TagToken& token) {
        std::u16string line =
            (token.isEndTag ? u"EndTag" : u"StartTag") + std::u16string(1, separator) + tokenName(raw(token.name));
        if (!token.isEndTag) {
            line += separator;
            // The map yields names in sorted order, as the one in expectedTokens does, so source
            // order plays no part in the comparison.
            for (const auto& [name, value] : attributes_) line += name + u"=" + value + u";";
            if (token.selfClosing) line += u"\x1Fself-closing";
        }
        // Cleared for end tags too, whose attributes are left out of the line; otherwise they
        // would turn up on the next start tag.
        attributes_.clear();
        push(std::move(line));
        return false;
    }

    void attribute(Range name, Range value) {
        attributes_.emplace(tokenName(raw(name)), tokenText(raw(value), TextKind::attributeValue));  // first wins
    }

    void text(Range range, TextKind kind) {
        // A run of text may arrive in several pieces, while the comparison needs one Character
        // token; a new line is started only when the last token is of another type.
        if (tokens_.empty() || !tokens_.back().starts_with(u"Character\x1F")) push(u"Character\x1F");
        appendTokenText(tokens_.back(), raw(range), kind);
    }

    void comment(Range range) { push(u"Comment\x1F" + tokenText(raw(range), TextKind::rawtext)); }

    void doctype(const DoctypeToken& token) {
        const auto part = [this](const std::optional<Range>& range, bool isName) {
            if (!range) return std::u16string(absent);
            return isName ? tokenName(raw(*range)) : tokenText(raw(*range), TextKind::rawtext);
        };
        // The last field is the correctness flag of the test data, the reverse of forceQuirks.
        push(u"DOCTYPE\x1F" + part(token.name, true) + separator + part(token.publicId, false) + separator +
             part(token.systemId, false) + separator + (token.forceQuirks ? u"false" : u"true"));
    }

    std::vector<std::u16string> tokens_;

private:
    std::u16string_view raw(Range range) const { return text_.substr(range.location, range.length); }
    void push(std::u16string line) { tokens_.push_back(std::move(line)); }

    // A view, not a copy: the ranges index into the caller's string, which has to outlive the
    // sink.
    std::u16string_view text_;
    std::map<std::u16string, std::u16string> attributes_;
};

// Strings of tests marked doubleEscaped carry their code units as "\uXXXX" once more.
std::u16string unescape(const std::u16string& text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\' && i + 5 < text.size() && text[i + 1] == u'u') {
            out.push_back(
                static_cast<char16_t>(std::stoi(std::string(text.begin() + static_cast<std::ptrdiff_t>(i) + 2,
                                                            text.begin() + static_cast<std::ptrdiff_t>(i) + 6),
                                                nullptr, 16)));
            i += 5;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::vector<std::u16string> expectedTokens(const Json& output, bool doubleEscaped) {
    const auto text = [doubleEscaped](const Json& value) {
        if (value.kind == Json::Kind::null) return std::u16string(absent);
        return doubleEscaped ? unescape(value.string) : value.string;
    };
    std::vector<std::u16string> tokens;
    for (const Json& token : output.array) {
        const std::u16string& type = token.array.at(0).string;
        std::u16string line = type;
        if (type == u"StartTag") {
            line += separator + text(token.array.at(1)) + separator;
            std::map<std::u16string, std::u16string> attributes;
            for (const auto& [name, value] : token.array.at(2).object) {
                attributes.emplace(doubleEscaped ? unescape(name) : name, text(value));
            }
            for (const auto& [name, value] : attributes) line += name + u"=" + value + u";";
            if (token.array.size() > 3 && token.array[3].boolean) line += u"\x1Fself-closing";
        } else if (type == u"DOCTYPE") {
            for (std::size_t i = 1; i < 4; ++i) line += separator + text(token.array.at(i));
            line += separator + std::u16string(token.array.at(4).boolean ? u"true" : u"false");
        } else if (type == u"Character" && !tokens.empty() && tokens.back().starts_with(u"Character\x1F")) {
            // Joins neighbouring Character entries just as RecordingSink::text does, and continue
            // keeps the joined text from being pushed a second time.
            tokens.back() += text(token.array.at(1));
            continue;
        } else {
            line += separator + text(token.array.at(1));
        }
        tokens.push_back(std::move(line));
    }
    return tokens;
}

std::optional<TokenizerState> stateNamed(const std::u16string& name) {
    if (name == u"Data state") return TokenizerState::data;
    if (name == u"PLAINTEXT state") return TokenizerState::plaintext;
    if (name == u"RCDATA state") return TokenizerState::rcdata;
    if (name == u"RAWTEXT state") return TokenizerState::rawtext;
    if (name == u"Script data state") return TokenizerState::scriptData;
    if (name == u"CDATA section state") return TokenizerState::cdataSection;
    return std::nullopt;
}

// Printable form of a token list for failure messages: ASCII, other code units as \uXXXX.
std::string printable(const std::vector<std::u16string>& tokens) {
    std::ostringstream out;
    for (const std::u16string& token : tokens) {
        out << "  ";
        for (char16_t c : token) {
            if (c == separator) {
                out << " | ";
            } else if (c >= 0x20 && c < 0x7F) {
                out << static_cast<char>(c);
            } else {
                // Six characters and the terminating NUL need seven bytes, as a char16_t never
                // takes more than four hex digits.
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
                out << buffer;
            }
        }
        out << '\n';
    }
    return out.str();
}

// Borrows printable() for a single string and cuts off its two leading spaces and the final
// newline: "abc" comes back as 6 characters, and substr(2, 3) is the text. The result is ASCII
// with escapes.
std::string utf8(const std::u16string& text) {
    std::vector<std::u16string> one{text};
    std::string line = printable(one);
    return line.substr(2, line.size() - 3);
}

TEST(Html5libTokenizer, ProducesTheTokenStreamsOfTheConformanceTests) {
    const std::filesystem::path folder = HALVIK_HTML5LIB_TOKENIZER_DIR;
    if (!std::filesystem::is_directory(folder)) {
        GTEST_SKIP() << "skipped the html5lib tokenizer tests: " << folder << " is not there";
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".test") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    // A folder that is there but holds no .test files must fail, or the test would pass without
    // comparing anything.
    ASSERT_FALSE(files.empty());

    int passed = 0;
    int failed = 0;
    for (const auto& file : files) {
        std::ifstream stream(file, std::ios::binary);
        std::string content(std::filesystem::file_size(file), '\0');
        stream.read(content.data(), static_cast<std::streamsize>(content.size()));
        const Json suite = JsonReader(content).read();
        const Json* tests = suite.find(u"tests");
        if (tests == nullptr) continue;  // the XML-violation tests are about XML output, not tokens
        for (const Json& test : tests->array) {
            const bool doubleEscaped = test.find(u"doubleEscaped") != nullptr && test.find(u"doubleEscaped")->boolean;
            const std::u16string input =
                doubleEscaped ? unescape(test.find(u"input")->string) : test.find(u"input")->string;
            const std::vector<std::u16string> expected = expectedTokens(*test.find(u"output"), doubleEscaped);
            std::vector<std::u16string> states{u"Data state"};
            if (const Json* initial = test.find(u"initialStates")) {
                states.clear();
                for (const Json& state : initial->array) states.push_back(state.string);
            }
            const Json* last = test.find(u"lastStartTag");
            for (const std::u16string& stateName : states) {
                const auto state = stateNamed(stateName);
                ASSERT_TRUE(state) << utf8(stateName);
                TokenizerOptions options;
                options.initialState = *state;
                // The expected streams belong to the tokenizer alone, so a start tag such as title
                // must not move it out of the state the case asked for.
                options.switchesContentModel = false;
                // When a case begins in RCDATA or a similar state, no start tag has been read yet;
                // this name tells the tokenizer which end tag closes the text.
                if (last != nullptr) options.lastStartTag = last->string;
                RecordingSink sink(input);
                tokenize(input, sink, options);
                if (sink.tokens_ == expected) {
                    ++passed;
                    continue;
                }
                ++failed;
                // Non-fatal, so the remaining cases still run and their differences are listed
                // too.
                ADD_FAILURE() << file.filename().string() << ": " << utf8(test.find(u"description")->string) << " ("
                              << utf8(stateName) << ")\ninput: " << utf8(input) << "\nexpected:\n"
                              << printable(expected) << "got:\n"
                              << printable(sink.tokens_);
            }
        }
    }
    std::cout << "html5lib tokenizer: " << passed << " cases match, " << failed << " differ\n";
}

}  // namespace
}  // namespace halvik::scanner
