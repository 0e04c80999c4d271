// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "json_line.h"

#include <cstdint>

namespace halvik::linkscan {
namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0 when there is none
// (overlong forms, surrogates and values beyond U+10FFFF are not well formed).
std::size_t utf8SequenceLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const auto continuation = [&](std::size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2)) return 0;
        if (lead == 0xE0 && byte(1) < 0xA0) return 0;   // overlong
        if (lead == 0xED && byte(1) >= 0xA0) return 0;  // surrogate
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
        if (lead == 0xF0 && byte(1) < 0x90) return 0;   // overlong
        if (lead == 0xF4 && byte(1) >= 0x90) return 0;  // beyond U+10FFFF
        return 4;
    }
    return 0;
}

}  // namespace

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
        } else if ((length = utf8SequenceLength(text)) > 0) {
            out.append(text.substr(0, length));
        } else {
            out += "\xEF\xBF\xBD";
            length = 1;
        }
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
