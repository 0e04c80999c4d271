// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The host's reading of generated documents beside html5lib's: the start tags its tokenizer
// emits, and their href values, while its tree builder parses them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "host/html_page.h"
#include "host/token_text.h"
#include "json_reader.h"

namespace halvik::scanner {
namespace {

using testing::Json;
using testing::JsonReader;

// Compares the start tags and href values the host finds with those html5lib reports for the same
// random documents. The documents come from a fixed seed and go as one JSON array to a temporary
// folder, where an external Python script reads them and writes its answer as another JSON array.
// The two are matched by index, and each answered document must give the same tags in the same
// order. The test is skipped where the Python module can't be imported.
constexpr const char* python = "/usr/bin/python3";  // the interpreter Debian's python3-html5lib serves

using StartTags = std::vector<std::pair<std::u16string, std::optional<std::u16string>>>;

// Documents made of the pieces whose reading depends on the tree builder's state. Left out where
// html5lib follows the standard's former rules: <select> (its "in select" modes), </p> and </br>
// (which now leave foreign content), and <frameset> after <template> (html5lib has no "in
// template" mode, so a frameset there still replaces the body).
std::vector<std::string> generatedDocuments(uint32_t seed, int count) {
    // clang-format off
    static const std::vector<std::string> pieces = {
        "<svg>", "</svg>", "<math>", "</math>", "<mi>", "</mi>", "<mtext>", "<mglyph>", "<g>", "</g>",
        "<foreignObject>", "</foreignObject>", "<desc>", "</desc>", "<title>", "</title>",
        "<annotation-xml encoding='text/html'>", "<annotation-xml>", "</annotation-xml>",
        "<frameset>", "</frameset>", "<frame>", "<noframes>", "</noframes>", "<template>", "</template>",
        "<script>", "</script>", "<style>", "</style>", "<textarea>", "</textarea>", "<xmp>", "</xmp>",
        "<iframe>", "</iframe>", "<noembed>", "</noembed>", "<noscript>", "</noscript>",
        "<!-- c -->", "<!--", "-->", "<![CDATA[", "]]>", "<!doctype html>",
        "<div>", "</div>", "<span>", "</span>", "<b>", "</b>", "<table>", "</table>", "<td>", "<p>",
        "<font color=red>", "<font>", "<body>", "<head>", "</head>", "<html>", "<br>", "<input type=hidden>",
        "<input>", "text", " ", "\n", "&#32;", "<", ">", "'", "\"",
    };
    // clang-format on
    std::mt19937 random(seed);
    // The C++ standard fixes the output of mt19937 but not that of its distributions, so the plain
    // remainder gives the same documents with each standard library. The bound must not be zero.
    const auto below = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    std::vector<std::string> documents;
    for (int d = 0; d < count; ++d) {
        std::string document;
        const std::size_t length = 2 + below(24);
        bool sawTemplate = false;
        for (std::size_t i = 0; i < length; ++i) {
            // About one piece in four is a link, numbered by its position, so a reported
            // difference shows which link was read or missed.
            if (below(4) == 0) {
                document += "<a href=\"" + std::to_string(i) + ".mp4\">";
                continue;
            }
            const std::string& piece = pieces[below(pieces.size())];
            if (sawTemplate && piece == "<frameset>") continue;
            // Once set, the flag stays set for the rest of the document, even after a </template>.
            // A skipped frameset still uses up its turn, so a document can hold fewer pieces than
            // its length says.
            sawTemplate = sawTemplate || piece == "<template>";
            document += piece;
        }
        // The + 1 lets the result be anything from empty to uncut. A cut may fall inside a tag,
        // comment or character reference, which tests how input that ends there is read.
        if (below(4) == 0) document.resize(below(document.size() + 1));  // cut off anywhere
        // Added after the cut so that it stays whole. Where the tag takes effect, all that follows
        // is text and the link must not be reported.
        if (below(50) == 0) document += "<plaintext><a href=x>";
        documents.push_back(std::move(document));
    }
    return documents;
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            static constexpr char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[(c >> 4) & 0xF];
            out += hex[c & 0xF];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

StartTags hostStartTags(const std::string& document) {
    const HtmlPage page(std::u16string(document.begin(), document.end()));
    StartTags tags;
    page.parseXmlWithHandler([&](const TagToken& token) {
        if (!token.isEndTag) {
            // The token gives the name as a range in the page's text, so it is cut out here. The
            // documents write href in small letters, so asking for HREF also checks that attribute
            // lookup ignores case.
            tags.emplace_back(tokenName(page.text().substr(token.name.location, token.name.length)),
                              page.attributeOfTagInRange(token.tag, u"HREF"));
        }
        return false;
    });
    return tags;
}

std::string printable(const StartTags& tags) {
    std::string out;
    for (const auto& [name, href] : tags) {
        out += "<" + std::string(name.begin(), name.end());
        if (href) out += " href=" + std::string(href->begin(), href->end());
        out += "> ";
    }
    return out;
}

TEST(Html5libOracle, TokenizesGeneratedDocumentsAsHtml5libsTreeBuilderDoes) {
    // A missing interpreter and a missing module both give a nonzero status, so either leads to
    // the skip.
    if (std::system((std::string(python) + " -c 'import html5lib' 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "skipped: python3-html5lib is not installed for " << python;
    }
    const std::vector<std::string> documents = generatedDocuments(20261216, 10000);
    // The process id keeps test processes running at the same time out of each other's files.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("halvik-html5lib-oracle-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    {
        // The stream lives in its own block so that it is closed, and the file complete, before
        // Python opens it.
        std::ofstream input(folder / "documents.json", std::ios::binary);
        input << "[";
        for (std::size_t i = 0; i < documents.size(); ++i) input << (i ? "," : "") << jsonString(documents[i]);
        input << "]";
    }
    const std::string command = std::string(python) + " " + HALVIK_HTML5LIB_ORACLE + " " +
                                (folder / "documents.json").string() + " > " + (folder / "tags.json").string();
    // A failure here returns before the folder is removed, so documents.json remains for running
    // the printed command again.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::filesystem::path tagsFile = folder / "tags.json";
    std::string content(std::filesystem::file_size(tagsFile), '\0');
    std::ifstream(tagsFile, std::ios::binary).read(content.data(), static_cast<std::streamsize>(content.size()));
    std::filesystem::remove_all(folder);
    const Json expected = JsonReader(content).read();
    // The answers carry no document names, so matching by index holds only if there is one entry
    // per document.
    ASSERT_EQ(expected.array.size(), documents.size());

    int differing = 0;
    int unanswered = 0;
    for (std::size_t i = 0; i < documents.size(); ++i) {
        // Null means html5lib gave no answer. Such documents are counted apart, neither as
        // agreeing nor as differing.
        if (expected.array[i].kind == Json::Kind::null) {
            ++unanswered;
            continue;
        }
        StartTags oracle;
        for (const Json& tag : expected.array[i].array) {
            // Each tag is a pair of name and href. Null becomes an absent value, so a tag without
            // href is told apart from one whose href is empty.
            const Json& href = tag.array[1];
            oracle.emplace_back(tag.array[0].string, href.kind == Json::Kind::null
                                                         ? std::nullopt
                                                         : std::optional<std::u16string>(href.string));
        }
        const StartTags host = hostStartTags(documents[i]);
        // The count rises only on a mismatch and goes on past ten; only the printing stops there.
        if (host != oracle && ++differing <= 10) {
            ADD_FAILURE() << "document: " << documents[i] << "\nhtml5lib: " << printable(oracle)
                          << "\nhost:     " << printable(host);
        }
    }
    std::cout << "html5lib oracle: " << documents.size() - static_cast<std::size_t>(unanswered + differing)
              << " documents agree, " << differing << " differ, " << unanswered << " html5lib could not parse\n";
    EXPECT_EQ(differing, 0) << "of " << documents.size() << " documents";
    // With 10000 documents at most 99 may go unanswered. Otherwise the test could pass having
    // compared little or nothing.
    EXPECT_LT(unanswered, static_cast<int>(documents.size() / 100));
}

}  // namespace
}  // namespace halvik::scanner
