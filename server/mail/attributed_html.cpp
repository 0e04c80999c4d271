// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "mail/attributed_html.h"

#include "halvik/unicode/encodings.h"

#include <algorithm>
#include <cstdio>

namespace halvik::server {
namespace {

using script::Color;
using script::TextAttributes;

// CR LF, LF and a lone CR each break the line once. `next` is the code unit that follows `text`
// in its string (0 at its end), so that a CR LF split between two runs is still one break.
void appendEscaped(std::string& html, std::u16string_view text, bool inAttribute, char16_t next = 0) {
    // Going byte by byte is enough after the conversion: every byte of a multi-byte UTF-8
    // character is 0x80 or above, so none can be mistaken for the ASCII characters handled below.
    const std::string utf8 = encodeUtf8Replacing(text);
    for (size_t i = 0; i < utf8.size(); ++i) {
        switch (const char c = utf8[i]) {
            case '&': html += "&amp;"; break;
            case '<': html += "&lt;"; break;
            case '>': html += "&gt;"; break;
            case '"': html += "&quot;"; break;
            case '\'': html += "&#39;"; break;
            case '\r':
                // A CR before LF writes nothing and leaves the break to the LF. When the CR is the
                // last byte of this piece, `next` tells whether the following piece starts with
                // that LF.
                if ((i + 1 < utf8.size() ? utf8[i + 1] : next) == '\n') break;
                [[fallthrough]];
            case '\n': html += inAttribute ? " " : "<br>\n"; break;
            default: html += c;
        }
    }
}

// CSS wants alpha from 0 to 1, so the channel is divided by 255.0, which also keeps the division
// from being an integer one: 128 gives 0.502, and 255 gives 1.
std::string cssColor(const Color& color) {
    char css[40];
    std::snprintf(css, sizeof css, "rgba(%u,%u,%u,%.3g)", color.red, color.green, color.blue, color.alpha / 255.0);
    return css;
}

// A CSS string literal: quotes and backslashes escaped, control characters dropped.
std::u16string cssString(std::u16string_view text) {
    std::u16string quoted = u"\"";
    for (char16_t c : text) {
        // A raw line feed would end the CSS string early and spoil the declarations after it.
        if (c < 0x20 || c == 0x7F) continue;
        if (c == u'"' || c == u'\\') quoted += u'\\';
        quoted += c;
    }
    return quoted + u"\"";
}

// Stays empty when the run sets no font, size or colour; appendRun then writes no span at all.
std::u16string styleOf(const TextAttributes& a) {
    std::u16string style;
    if (a.fontName) style += u"font-family:" + cssString(*a.fontName) + u";";
    if (a.fontSize) {
        char size[32];
        std::snprintf(size, sizeof size, "font-size:%gpt;", *a.fontSize);
        style += decodeUtf8Replacing(size);
    }
    if (a.foregroundColor) style += decodeUtf8Replacing("color:" + cssColor(*a.foregroundColor) + ";");
    if (a.backgroundColor) style += decodeUtf8Replacing("background-color:" + cssColor(*a.backgroundColor) + ";");
    return style;
}

void appendRun(std::string& html, std::u16string_view text, const TextAttributes& a, char16_t next) {
    // Each closing tag is put in front of the earlier ones, so elements close in reverse order: a
    // bold link ends with </b></a>.
    std::string closing;
    if (a.link) {
        html += "<a href=\"";
        appendEscaped(html, *a.link, true);
        html += "\">";
        closing = "</a>" + closing;
    }
    if (std::u16string style = styleOf(a); !style.empty()) {
        html += "<span style=\"";
        // The style needs this second escaping because it stands in a double-quoted attribute: the
        // quotes that cssString puts round a font name become &quot; here, and the HTML parser
        // turns them back before CSS reads them.
        appendEscaped(html, style, true);
        html += "\">";
        closing = "</span>" + closing;
    }
    for (auto [on, tag] : {std::pair{a.bold, "b"}, std::pair{a.italic, "i"}, std::pair{a.underline, "u"},
                           std::pair{a.strikethrough, "s"}}) {
        if (!on) continue;
        html += std::string("<") + tag + ">";
        closing = std::string("</") + tag + ">" + closing;
    }
    appendEscaped(html, text, false, next);
    html += closing;
}

}  // namespace

// Walks the runs with `done` marking the end of what has been written, so that each stretch is
// emitted once: the gap before a run, the run itself, and finally the rest after the last one.
std::string htmlOf(const script::AttributedText& text) {
    const std::u16string_view string = text.string;
    const auto size = static_cast<uint32_t>(std::min<size_t>(string.size(), UINT32_MAX));
    std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>\n";
    const auto after = [&](uint32_t end) { return end < size ? string[end] : u'\0'; };
    uint32_t done = 0;
    for (const script::AttributedRun& run : text.runs) {
        if (run.range.location < done || run.range.location >= size) continue;
        // The sum is made in 64 bits, since a 32-bit one could wrap and put the end before the
        // start. In a text of 10 units, a run at 8 with length 5 ends at min(13, 10) = 10.
        const uint32_t end =
            static_cast<uint32_t>(std::min<uint64_t>(uint64_t{run.range.location} + run.range.length, size));
        // The gap is told which unit opens the run, so a CR ending the gap and an LF opening the
        // run still make one break.
        appendEscaped(html, string.substr(done, run.range.location - done), false, after(run.range.location));
        appendRun(html, string.substr(run.range.location, end - run.range.location), run.attributes, after(end));
        done = end;
    }
    appendEscaped(html, string.substr(done), false);
    html += "\n</body></html>\n";
    return html;
}

}  // namespace halvik::server
