// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "core/log_text.h"

#include "base/utf8_sequence.h"
#include "halvik/chars/utf16.h"
#include "halvik/chars/utf8.h"

#include <algorithm>

namespace halvik::server {
namespace {

// What one character or stray byte of the input shows as: at most 6 bytes ("\u2028").
struct Shown {
    // Not zero-terminated: only the first `length` bytes count. add checks no bound, so what is
    // built here must stay within 6 bytes.
    char bytes[6];
    std::size_t length = 0;

    void add(char c) { bytes[length++] = c; }
    void addEscape(char kind, unsigned value, int digits) {
        static constexpr char hex[] = "0123456789abcdef";
        add('\\');
        add(kind);
        // Highest digit first: with 4 digits the shift runs 12, 8, 4, 0, so 0x2028 gives "2028".
        // The shift must be signed, as the loop ends when it falls to -4.
        for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) add(hex[(value >> shift) & 0xF]);
    }
};

Shown strayByte(unsigned char byte) {
    Shown shown;
    shown.addEscape('x', byte, 2);
    return shown;
}

// UTF-8 has no encoding for this range, so these code points must be escaped and not reach
// writeUtf8.
constexpr bool isLoneSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

Shown character(char32_t c) {
    Shown shown;
    // Tested before the general control range below, which would otherwise show a line feed as
    // "\x0a".
    if (c == '\n' || c == '\r' || c == '\t') {
        shown.add('\\');
        shown.add(c == '\n' ? 'n' : c == '\r' ? 'r' : 't');
    } else if (c < 0x20 || c == 0x7F) {
        shown.addEscape('x', static_cast<unsigned>(c), 2);
    } else if ((c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || isLoneSurrogate(c)) {
        shown.addEscape('u', static_cast<unsigned>(c), 4);
    } else {
        shown.length = writeUtf8(c, shown.bytes);
    }
    return shown;
}

Shown nextShown(std::string_view text, std::size_t& index) {
    const utf8::Sequence sequence = utf8::readSequence(text, index);
    // Only one byte is consumed, so reading resumes at the very next byte and a valid character
    // after a stray one is still shown.
    if (!sequence.wellFormed) return strayByte(static_cast<unsigned char>(text[index++]));
    index += sequence.length;
    return character(sequence.point);
}

Shown nextShown(std::u16string_view text, std::size_t& index) { return character(nextCodePoint(text, index)); }

std::size_t bytesOf(std::string_view rest) { return rest.size(); }

std::size_t bytesOf(std::u16string_view rest) { return utf8Length(rest); }

template <typename Text>
std::string shownWithin(Text text, std::size_t limit) {
    // The longest note takes 37 bytes: 3 for the ellipsis, 2 for " (", 20 digits and 12 for " more
    // bytes)".
    static constexpr std::size_t cutNoteRoom = 40;  // "… (18446744073709551615 more bytes)"
    std::string shown;
    shown.reserve(std::min(text.size(), limit) + cutNoteRoom);
    for (std::size_t index = 0; index < text.size();) {
        std::size_t next = index;
        const Shown piece = nextShown(text, next);
        // The limit counts bytes as shown, escapes included and the note excluded, and a piece is
        // never split. With limit 5, "abc\ndef" fills up with "abc" and the two-character escape;
        // "def" is left, noted as 3 more bytes.
        if (shown.size() + piece.length > limit) {
            // `index` still stands before the piece that did not fit, so that piece is counted in
            // the rest. The count is of input text, as UTF-8, not of its escaped form.
            const std::size_t rest = bytesOf(text.substr(index));
            shown += "\u2026 (";
            shown += std::to_string(rest);
            shown += rest == 1 ? " more byte)" : " more bytes)";
            break;
        }
        shown.append(piece.bytes, piece.length);
        index = next;
    }
    return shown;
}

}  // namespace

std::string logText(std::string_view utf8, std::size_t limit) { return shownWithin(utf8, limit); }

std::string logText(std::u16string_view utf16, std::size_t limit) { return shownWithin(utf16, limit); }

}  // namespace halvik::server
