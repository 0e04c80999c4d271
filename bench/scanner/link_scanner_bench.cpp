// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// objectsOfHTML on a 4 MiB page from its bytes (decoding included), beside libxml2's SAX HTML
// parser (recover mode), gumbo's full parse and, where the bench was built with it, lexbor's full
// parse and its tokenizer alone, each reporting the href of every A and AREA tag.
// The peers run right after the scanner, as they always have: libxml2's time depends on what the
// process allocated before it (glibc's malloc adapts its mmap threshold), and it is at its best
// there.
#include <benchmark/benchmark.h>
#include <gumbo.h>
#include <libxml/HTMLparser.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/html_page.h"
#include "host/plugin_loader.h"

#ifdef HALVIK_BENCH_WITH_LEXBOR
#include <lexbor/html/html.h>
#include <lexbor/html/tokenizer.h>
#endif

namespace {

// A page like a saved media portal: nested markup, inline scripts with markup in strings, styles,
// comments, entities, German text in UTF-8 and many links, one in six to a video.
const std::string& realisticPage() {
    // Built once, on the first call, and then shared, so the benchmarks all read identical bytes.
    // Each benchmark calls this before its loop, which keeps the building out of the measured
    // time.
    static const std::string page = [] {
        std::string html =
            "<!DOCTYPE html>\n<html lang=\"de\"><head><meta charset=\"utf-8\"><title>Videos &amp; Musik</title>\n"
            "<style>body{font:14px sans-serif} a[href$='.mp4']:after{content:'\\25B6'}</style></head>\n<body>\n";
        const char* extensions[] = {"html", "php", "mp4", "jpg", "html", "css"};
        // The size is tested only before a block is started, so the page ends a little above 4 MiB
        // (4194304 bytes) and is never cut inside an element.
        for (int block = 0; html.size() < (4u << 20); ++block) {
            const std::string n = std::to_string(block);
            html += "<div class=\"teaser row-" + n + "\" id=\"t" + n + "\"><div class=\"inner\"><ul class=\"links\">\n";
            // The index i also selects the extension, so this bound must not exceed the six
            // entries of the array. Only i == 2 gives mp4.
            for (int i = 0; i < 6; ++i) {
                const std::string item = n + "-" + std::to_string(i);
                html += "  <li class=\"item\"><a href=\"/media/" + item + "/clip." + extensions[i] +
                        "?ref=home&amp;pos=" + std::to_string(i) + "\" title=\"Beitrag " + item +
                        "\" data-track='{\"id\":" + std::to_string(i) + "}'>Übersicht für Größe " + item +
                        "</a> <span>&nbsp;&mdash; neu</span></li>\n";
            }
            html += "</ul><p>Straße, Bücher &amp; mehr: <b>fett</b> <i>kursiv</i> <img src=\"/img/" + n +
                    ".jpg\" alt=\"Bild\" width=320 height=180></p>\n";
            // Under HTML rules neither the link in this comment nor the one in the script string
            // below is a tag. A block therefore holds seven real links: six list items and the
            // area element.
            html += "<!-- teaser " + n + " <a href=\"/old/" + n + ".avi\"> ausgeblendet -->\n";
            html += "<script>var t" + n + " = document.getElementById('t" + n + "'); if (t" + n + " && 1 < 2) { t" + n +
                    ".insertAdjacentHTML('beforeend', '<a href=\"/x/" + n + ".mov\">mehr</a>'); }</script>\n";
            html += "<map name=\"m" + n + "\"><area shape=rect coords=\"0,0,10,10\" href=\"/trailer/" + n +
                    ".movie\"></map></div></div>\n";
        }
        html += "</body></html>\n";
        return html;
    }();
    return page;
}

void halvikObjectsOfHtml(benchmark::State& state) {
    std::string error;
    // Loading happens once, before the loop, so its cost is not measured. On failure the benchmark
    // is reported as skipped with the loader's message.
    const auto plugin = halvik::scanner::LinkScannerPlugin::load(HALVIK_VIDEO_PLUGIN, error);
    if (!plugin) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::string& bytes = realisticPage();
    std::size_t links = 0;
    for (auto _ : state) {
        // Decoding belongs inside the loop because the peers also start from the raw bytes in each
        // iteration.
        const auto page = halvik::scanner::HtmlPage::fromBytes(bytes);
        const auto objects = plugin->objectsOfHTML(page);
        links = objects.size();
        benchmark::DoNotOptimize(objects.data());
    }
    state.counters["links"] = static_cast<double>(links);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(halvikObjectsOfHtml)->Unit(benchmark::kMillisecond);

// SAX start-tag callback; userData is the vector of hrefs set on the parser context. The
// attributes arrive as one array of alternating names and values ending in a null name, or as a
// null pointer when the tag has none. Plain strcmp is enough because libxml2's HTML parser
// lowercases names.
void collectHref(void* userData, const xmlChar* name, const xmlChar** attributes) {
    if (attributes == nullptr) return;
    const auto* tag = reinterpret_cast<const char*>(name);
    if (std::strcmp(tag, "a") != 0 && std::strcmp(tag, "area") != 0) return;
    for (const xmlChar** attribute = attributes; attribute[0] != nullptr; attribute += 2) {
        // An attribute written without a value has a null value pointer, from which no string can
        // be built. The first href with a value ends the search, so a tag adds at most one entry.
        if (std::strcmp(reinterpret_cast<const char*>(attribute[0]), "href") == 0 && attribute[1] != nullptr) {
            static_cast<std::vector<std::string>*>(userData)->emplace_back(reinterpret_cast<const char*>(attribute[1]));
            return;
        }
    }
}

void libxml2SaxHtml(benchmark::State& state) {
    const std::string& bytes = realisticPage();
    std::size_t links = 0;
    for (auto _ : state) {
        std::vector<std::string> hrefs;
        htmlParserCtxtPtr context = htmlCreateMemoryParserCtxt(bytes.data(), static_cast<int>(bytes.size()));
        // All callbacks except startElement stay null, so libxml2 reports start tags and builds no
        // tree. That leaves no document to free after the parse.
        htmlSAXHandler sax{};
        sax.startElement = collectHref;
        // The struct is copied into the handler the context already owns. Pointing context->sax at
        // the local variable instead would make htmlFreeParserCtxt free stack memory.
        std::memcpy(context->sax, &sax, sizeof sax);
        // libxml2 passes userData as the first callback argument, and by default it is the context
        // itself. It has to be replaced before parsing, since collectHref casts it to the vector.
        context->userData = &hrefs;
        htmlCtxtUseOptions(context, HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
        htmlParseDocument(context);
        htmlFreeParserCtxt(context);
        links = hrefs.size();
        benchmark::DoNotOptimize(hrefs.data());
    }
    state.counters["links"] = static_cast<double>(links);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(libxml2SaxHtml)->Unit(benchmark::kMillisecond);

// Visits the tree depth first, so hrefs come out in document order. Text and comment nodes end the
// recursion, as only element and template nodes use the v.element member of the union. Recursion
// depth equals the nesting of the page, which here is about eight levels: html, body, div, div,
// ul, li, a and its text.
void walkLinks(const GumboNode* node, std::vector<std::string>& hrefs) {
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) return;
    const GumboElement& element = node->v.element;
    if (element.tag == GUMBO_TAG_A || element.tag == GUMBO_TAG_AREA) {
        if (const GumboAttribute* href = gumbo_get_attribute(&element.attributes, "href"))
            hrefs.emplace_back(href->value);
    }
    for (unsigned i = 0; i < element.children.length; ++i) {
        walkLinks(static_cast<const GumboNode*>(element.children.data[i]), hrefs);
    }
}

void gumboParseAndWalk(benchmark::State& state) {
    const std::string& bytes = realisticPage();
    std::size_t links = 0;
    for (auto _ : state) {
        std::vector<std::string> hrefs;
        GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, bytes.data(), bytes.size());
        walkLinks(output->root, hrefs);
        // Frees the nodes and attribute values, so it has to follow the walk; the hrefs survive
        // because walkLinks copied them into strings. The options must be the ones used for
        // parsing, since they carry the allocator functions.
        gumbo_destroy_output(&kGumboDefaultOptions, output);
        links = hrefs.size();
        benchmark::DoNotOptimize(hrefs.data());
    }
    state.counters["links"] = static_cast<double>(links);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(gumboParseAndWalk)->Unit(benchmark::kMillisecond);

#ifdef HALVIK_BENCH_WITH_LEXBOR
// The 4 is the length of "href", as lexbor takes names as pointer and length. The value's size is
// returned through length, and the text remains owned by the document. The result is null when the
// element has no such attribute.
const char* lexborHref(lxb_dom_element_t* element, std::size_t& length) {
    return reinterpret_cast<const char*>(
        lxb_dom_element_get_attribute(element, reinterpret_cast<const lxb_char_t*>("href"), 4, &length));
}

lexbor_action_t collectLexborLink(lxb_dom_node_t* node, void* hrefs) {
    // The type is tested first because only an element node may be converted to lxb_dom_element_t.
    if (node->type == LXB_DOM_NODE_TYPE_ELEMENT &&
        (node->local_name == LXB_TAG_A || node->local_name == LXB_TAG_AREA)) {
        std::size_t length = 0;
        if (const char* href = lexborHref(lxb_dom_interface_element(node), length))
            static_cast<std::vector<std::string>*>(hrefs)->emplace_back(href, length);
    }
    // This result lets the walk go on into the children and following nodes.
    return LEXBOR_ACTION_OK;
}

// The whole document tree built by lexbor's parser, then walked for the links.
void lexborFullParse(benchmark::State& state) {
    const std::string& bytes = realisticPage();
    std::size_t links = 0;
    for (auto _ : state) {
        std::vector<std::string> hrefs;
        lxb_html_document_t* document = lxb_html_document_create();
        lxb_html_document_parse(document, reinterpret_cast<const lxb_char_t*>(bytes.data()), bytes.size());
        // The walk must finish before the document is destroyed, because the attribute values live
        // in the document's memory until the callback copies them.
        lxb_dom_node_simple_walk(lxb_dom_interface_node(document), collectLexborLink, &hrefs);
        lxb_html_document_destroy(document);
        links = hrefs.size();
        benchmark::DoNotOptimize(hrefs.data());
    }
    state.counters["links"] = static_cast<double>(links);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(lexborFullParse)->Unit(benchmark::kMillisecond);

// Called for each finished token. An end tag carries the same tag_id as its start tag, so without
// the CLOSE test each </a> would be examined too. The token is handed back on every path because
// the tokenizer goes on using it; a null result would stop it.
lxb_html_token_t* collectLexborTokenLink(lxb_html_tokenizer_t*, lxb_html_token_t* token, void* hrefs) {
    if ((token->tag_id != LXB_TAG_A && token->tag_id != LXB_TAG_AREA) || (token->type & LXB_HTML_TOKEN_TYPE_CLOSE))
        return token;
    for (const lxb_html_token_attr_t* attribute = token->attr_first; attribute != nullptr;
         attribute = attribute->next) {
        if (attribute->name != nullptr && attribute->name->attr_id == LXB_DOM_ATTR_HREF) {
            if (attribute->value != nullptr)
                static_cast<std::vector<std::string>*>(hrefs)->emplace_back(
                    reinterpret_cast<const char*>(attribute->value), attribute->value_size);
            // Stops at the first href even if it has no value, so a later duplicate is not
            // collected.
            break;
        }
    }
    return token;
}

// lexbor's tokenizer without its tree builder (so without the content-model switches the tree
// builder makes: script and style content is read as markup).
void lexborTokenizer(benchmark::State& state) {
    const std::string& bytes = realisticPage();
    std::size_t links = 0;
    for (auto _ : state) {
        std::vector<std::string> hrefs;
        lxb_html_tokenizer_t* tokenizer = lxb_html_tokenizer_create();
        lxb_html_tokenizer_init(tokenizer);
        // The callback has to be set before the chunk is fed, since tokens are delivered while
        // lxb_html_tokenizer_chunk runs.
        lxb_html_tokenizer_callback_token_done_set(tokenizer, collectLexborTokenLink, &hrefs);
        lxb_html_tokenizer_begin(tokenizer);
        lxb_html_tokenizer_chunk(tokenizer, reinterpret_cast<const lxb_char_t*>(bytes.data()), bytes.size());
        // Marks the end of the input, which lets the tokenizer finish whatever is still pending
        // after the last chunk.
        lxb_html_tokenizer_end(tokenizer);
        lxb_html_tokenizer_destroy(tokenizer);
        links = hrefs.size();
        benchmark::DoNotOptimize(hrefs.data());
    }
    // Expect a higher count than from the full parse: the link inside the script string is
    // tokenized as a tag too, making eight per block instead of seven.
    state.counters["links"] = static_cast<double>(links);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(lexborTokenizer)->Unit(benchmark::kMillisecond);
#endif

// The tokenizer alone over the decoded page, with and without the tree context that decides its
// content-model switches: the difference is what following the tree builder costs.
void tokenizeDecodedPage(benchmark::State& state, bool treeContext) {
    // Decoded once outside the loop, so unlike halvikObjectsOfHtml this times the tokenizer alone.
    const auto page = halvik::scanner::HtmlPage::fromBytes(realisticPage());
    halvik::scanner::TokenizerOptions options;
    options.switchesContentModel = treeContext;
    std::size_t tags = 0;
    struct CountingSink : halvik::scanner::TokenSink {
        // A local struct cannot use the enclosing function's automatic variables, so the counter
        // is reached through a pointer that must be set before tokenizing.
        std::size_t* tags;
        bool tag(const halvik::scanner::TagToken&) {
            ++*tags;
            return false;
        }
    } sink;
    sink.tags = &tags;
    for (auto _ : state) {
        // Reset for each pass, so the reported counter is the tag count of one page and not a sum
        // over iterations.
        tags = 0;
        halvik::scanner::tokenize(page.text(), sink, options);
        benchmark::DoNotOptimize(tags);
    }
    state.counters["tags"] = static_cast<double>(tags);
    // Uses the size of the undecoded UTF-8 page, which keeps the rate comparable with the
    // benchmarks that start from bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * realisticPage().size()));
}
// The last argument is passed as treeContext, and the middle one becomes part of the benchmark's
// name.
BENCHMARK_CAPTURE(tokenizeDecodedPage, withTreeContext, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tokenizeDecodedPage, withoutTreeContext, false)->Unit(benchmark::kMillisecond);

}  // namespace

// Benchmarks run in the order of their registration, which is their order in the source. Moving a
// BENCHMARK line therefore changes what was allocated before libxml2 runs.
BENCHMARK_MAIN();
