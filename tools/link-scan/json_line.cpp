// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "json_line.h"

#include "base/utf8_sequence.h"

namespace halvik::linkscan {

// Builds one output record as text: the JSON line writes its fixed keys directly and sends each
// string value through the escaper, which appends to the caller's buffer. The escaper eats the
// text from the front, each pass taking one ASCII character, one whole UTF-8 sequence or one bad
// byte.
void appendJsonString(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    while (!text.empty()) {
        const char c = text.front();
        const auto unit = static_cast<unsigned char>(c);
        std::size_t length = 1;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (unit < 0x20 || unit == 0x7F) {
            out += "\\u00";
            out += hex[unit >> 4];
            out += hex[unit & 0xF];
        } else if (const utf8::Sequence sequence = utf8::readSequence(text, 0); sequence.wellFormed) {
            length = sequence.length;
            out.append(text.substr(0, length));
        } else {
            out += "\xEF\xBF\xBD";  // one for each byte that is not UTF-8
        }
        // `length` is still 1 after a bad byte, so decoding resumes at the very next one.
        text.remove_prefix(length);
    }
    out += '"';
}

std::string jsonLine(std::string_view page, std::string_view scanner, bool accepted,
                     const std::vector<std::string>& links, std::string_view error) {
    std::string line = "{\"page\":";
    appendJsonString(line, page);
    line += ",\"scanner\":";
    appendJsonString(line, scanner);
    // The array is opened in both cases, so a page without links still gets "links":[].
    line += accepted ? ",\"accepted\":true,\"links\":[" : ",\"accepted\":false,\"links\":[";
    for (std::size_t i = 0; i < links.size(); ++i) {
        if (i > 0) line += ',';
        appendJsonString(line, links[i]);
    }
    line += "],\"error\":";
    if (error.empty()) line += "null";
    else appendJsonString(line, error);
    line += "}\n";
    return line;
}

}  // namespace halvik::linkscan
