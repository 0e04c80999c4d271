// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "host/whatwg_decoding.h"

#include <algorithm>
#include <utility>

#include "base/ascii.h"
#include "halvik/unicode/encodings.h"

namespace halvik::scanner {
namespace {

using whatwg::Encoding;

// The decoded text, one code point at a time.
class Output {
public:
    // Reserves one code unit per input byte, which spares regrowth: whatever yields two units (a
    // surrogate pair, or the two-point pairs of Big5) takes at least two bytes.
    explicit Output(std::size_t byteCount) { text_.reserve(byteCount + 1); }

    void point(char32_t c) {
        if (c < 0x10000) {
            text_.push_back(static_cast<char16_t>(c));
        } else {
            // 0xD7C0 is 0xD800 - (0x10000 >> 10), so the 0x10000 offset of a surrogate pair is
            // taken off in the same addition. U+1F600: 0x1F600 >> 10 is 0x7D, giving 0xD83D, and
            // the low ten bits 0x200 give 0xDE00.
            text_.push_back(static_cast<char16_t>(0xD7C0 + (c >> 10)));
            text_.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        }
    }
    void error() { text_.push_back(u'\uFFFD'); }
    // Moves the text out, so this is the last call on an Output.
    std::u16string take() { return std::move(text_); }

private:
    std::u16string text_;
};

bool inRange(uint8_t byte, uint8_t low, uint8_t high) { return byte >= low && byte <= high; }

// An index's code point for `pointer`, 0 where it has none.
template <std::size_t size>
char32_t indexCodePoint(const std::array<char16_t, size>& index, uint32_t pointer) {
    // The bound check lets callers pass a pointer computed straight from the bytes; a 0 entry
    // inside the table and a pointer past its end look the same to them.
    return pointer < size ? index[pointer] : 0;
}

char32_t big5CodePoint(uint32_t pointer) {
    const char32_t low = indexCodePoint(whatwg::index_big5, pointer);
    // Returning here keeps an unmapped pointer from reaching big5Plane2, which is read without a
    // bound check.
    if (low == 0) return 0;
    // One bit per pointer, in words of 32: pointer 100 is bit 4 of word 3. A set bit means that
    // the 16-bit table entry lacks its 0x20000.
    const bool plane2 = (whatwg::big5Plane2[pointer / 32] >> (pointer % 32)) & 1u;
    return plane2 ? 0x20000 + low : low;
}

char32_t gb18030RangesCodePoint(uint32_t pointer) {
    // Pointers in these gaps must be refused before the search, which would otherwise extend the
    // preceding range over them. Bytes 84 31 A4 39 give 39419, the last pointer before the gap,
    // and 90 30 81 30 give 189000, the first after it.
    if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
    // A single pointer mapped apart from the ranges, so it has to be tested before the search.
    if (pointer == 7457) return 0xE7C7;
    // Finds the first range that starts beyond the pointer; the one before it holds the pointer.
    // With ranges starting at 10 and 20, pointer 20 belongs to the second, which a lower_bound
    // would miss by one.
    const auto after = std::upper_bound(whatwg::gb18030Ranges.begin(), whatwg::gb18030Ranges.end(), pointer,
                                        [](uint32_t p, const whatwg::RangeStart& range) { return p < range.pointer; });
    const whatwg::RangeStart& range = *(after - 1);  // the first range starts at pointer 0
    return range.codePoint + pointer - range.pointer;
}

// `index` holds the code units for bytes 0x80 to 0xFF, with 0 for a byte that has none. Each byte
// gives exactly one unit, so the text is sized up front.
std::u16string decodeSingleByte(std::string_view bytes, const char16_t* index) {
    std::u16string text(bytes.size(), u'\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<uint8_t>(bytes[i]);
        const char16_t c = byte < 0x80 ? byte : index[byte - 0x80];
        // The test of the byte keeps a genuine NUL byte as U+0000; only a 0 read from the index is
        // an error.
        text[i] = (byte >= 0x80 && c == 0) ? u'\uFFFD' : c;
    }
    return text;
}

std::u16string decodeXUserDefined(std::string_view bytes) {
    std::u16string text(bytes.size(), u'\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<uint8_t>(bytes[i]);
        // Bytes 0x80 to 0xFF map to U+F780 to U+F7FF, so no byte is an error here.
        text[i] = byte < 0x80 ? byte : static_cast<char16_t>(0xF780 + byte - 0x80);
    }
    return text;
}

std::u16string decodeUtf16(std::string_view bytes, bool bigEndian) {
    Output out(bytes.size());
    // A high surrogate waits here for the next unit; nothing is written for it until that unit
    // shows whether the pair is complete.
    std::optional<char16_t> leadSurrogate;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto first = static_cast<uint8_t>(bytes[i]);
        const auto second = static_cast<uint8_t>(bytes[i + 1]);
        const auto unit = static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
        if (leadSurrogate) {
            const char16_t lead = *leadSurrogate;
            leadSurrogate.reset();
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which point() splits
                // into the same two units again.
                out.point(0x10000 + ((char32_t{lead} - 0xD800) << 10) + (unit - 0xDC00));
                continue;
            }
            out.error();  // the unit is read again below
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            leadSurrogate = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            out.error();
        } else {
            out.point(unit);
        }
    }
    // A waiting surrogate and an odd last byte together count as one cut-off sequence and give a
    // single U+FFFD.
    if (leadSurrogate || bytes.size() % 2 != 0) out.error();
    return out.take();
}

// gb18030 and GBK (whose decoder is gb18030's).
std::u16string decodeGb18030(std::string_view bytes) {
    Output out(bytes.size());
    // The bytes of an unfinished sequence, 0 meaning not yet read; no stored byte can be 0, since
    // the lowest accepted is 0x30. They fill in order, so the loop tests the last one first. A
    // pass that does not advance `i` clears them, which makes the next pass start afresh and the
    // loop end.
    uint8_t first = 0, second = 0, third = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<uint8_t>(bytes[i]);
        if (third != 0) {
            if (!inRange(byte, 0x30, 0x39)) {
                // second, third and this byte are read again
                i -= 2;
                // Only the first byte is given up. 81 30 81 41 gives U+FFFD, then "0", and then 81
                // 41 is tried as a two-byte pair.
                first = second = third = 0;
                out.error();
                continue;
            }
            // A mixed-radix number: the second and fourth bytes have 10 values each and the third
            // has 126. For 90 30 81 30 it is 15 * 12600 = 189000.
            const uint32_t pointer = (uint32_t{first} - 0x81) * (10 * 126 * 10) +
                                     (uint32_t{second} - 0x30) * (10 * 126) + (uint32_t{third} - 0x81) * 10 + byte -
                                     0x30;
            first = second = third = 0;
            const char32_t c = gb18030RangesCodePoint(pointer);
            // A well-formed sequence with no code point is consumed whole, all four bytes for one
            // U+FFFD, unlike a malformed one, which is partly read again.
            c == 0 ? out.error() : out.point(c);
            ++i;
            continue;
        }
        if (second != 0) {
            if (inRange(byte, 0x81, 0xFE)) {
                third = byte;
                ++i;
            } else {
                i -= 1;  // second and this byte are read again
                first = second = 0;
                out.error();
            }
            continue;
        }
        if (first != 0) {
            // A digit here starts the four-byte form. There is no clash with the two-byte form,
            // whose second byte starts at 0x40.
            if (inRange(byte, 0x30, 0x39)) {
                second = byte;
                ++i;
                continue;
            }
            const uint8_t lead = first;
            first = 0;
            // The offset closes the hole at 0x7F, which is no trail byte: 0x7E gives column 62 and
            // 0x80 column 63, making 63 + 127 = 190 columns for each lead.
            const uint8_t offset = byte < 0x7F ? 0x40 : 0x41;
            char32_t c = 0;
            if (inRange(byte, 0x40, 0x7E) || inRange(byte, 0x80, 0xFE)) {
                c = indexCodePoint(whatwg::index_gb18030, (uint32_t{lead} - 0x81) * 190 + (byte - offset));
            }
            if (c != 0) {
                out.point(c);
                ++i;
                continue;
            }
            out.error();
            // 81 20 gives U+FFFD and a space, while 81 FF gives one U+FFFD for both bytes. Keeping
            // the ASCII byte stops a stray lead from swallowing markup such as '<'.
            if (byte >= 0x80) ++i;  // an ASCII byte is read again
            continue;
        }
        ++i;
        if (byte < 0x80) {
            out.point(byte);
        } else if (byte == 0x80) {
            // A lone 0x80 is read as the euro sign. As a second byte, 0x80 never gets here,
            // because the branch for `first` takes it.
            out.point(0x20AC);
        } else if (inRange(byte, 0x81, 0xFE)) {
            first = byte;
        } else {
            out.error();
        }
    }
    // However many bytes of a sequence were read before the end, they give one U+FFFD.
    if (first != 0 || second != 0 || third != 0) out.error();
    return out.take();
}

// What the byte after a lead did: completed the character, failed, or became a lead itself (the
// three-byte form of EUC-JP, whose 0x8F announces a JIS X 0212 pair).
enum class Trail : uint8_t { decoded, invalid, leadsOn };

// The decoders whose lead byte is followed by a trail byte: Big5, EUC-KR, Shift_JIS and EUC-JP.
// `trail(lead, byte, out)` writes the code point(s) of the pair and says what the byte did;
// `lead(byte, out)` reads a byte with no lead before it and returns whether it is a lead byte.
template <class Lead, class ReadTrail>
std::u16string decodeLeadTrail(std::string_view bytes, Lead lead, ReadTrail trail) {
    Output out(bytes.size());
    // The lead byte waiting for its trail, 0 for none; this works because no `lead` function
    // accepts byte 0.
    uint8_t pending = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<uint8_t>(bytes[i]);
        if (pending != 0) {
            const uint8_t l = pending;
            // Cleared before the trail is judged, so that an ASCII byte left unconsumed after an
            // error goes to `lead` on the next pass.
            pending = 0;
            switch (trail(l, byte, out)) {
                // The byte becomes the new lead and, by falling through, is also consumed; without
                // the advance it would be paired with itself.
                case Trail::leadsOn: pending = byte; [[fallthrough]];
                case Trail::decoded: ++i; break;
                case Trail::invalid:
                    out.error();
                    if (byte >= 0x80) ++i;  // an ASCII byte is read again
                    break;
            }
            continue;
        }
        ++i;
        if (lead(byte, out)) pending = byte;
    }
    if (pending != 0) out.error();
    return out.take();
}

// The lead-byte reading Big5 and EUC-KR share: ASCII stands for itself, 0x81–0xFE leads a pair.
bool asciiOrLead81ToFE(uint8_t byte, Output& out) {
    if (byte < 0x80) {
        out.point(byte);
        return false;
    }
    if (inRange(byte, 0x81, 0xFE)) return true;
    // What remains is 0x80 and 0xFF, each an error on its own that leaves the next byte
    // unaffected.
    out.error();
    return false;
}

std::u16string decodeBig5(std::string_view bytes) {
    const auto trail = [](uint8_t l, uint8_t byte, Output& out) {
        if (!inRange(byte, 0x40, 0x7E) && !inRange(byte, 0xA1, 0xFE)) return Trail::invalid;
        // A row has 157 columns: 63 for 0x40 to 0x7E and 94 for 0xA1 to 0xFE. Subtracting 0x62
        // makes 0xA1 column 63, right after 0x7E.
        const uint32_t pointer = (uint32_t{l} - 0x81) * 157 + (uint32_t{byte} - (byte < 0x7F ? 0x40u : 0x62u));
        // Four pointers stand for two code points each.
        switch (pointer) {
            // Bytes 88 62 give 7 * 157 + 34 = 1133. These pairs are handled before the table
            // because big5CodePoint can return only one code point.
            case 1133: out.point(0xCA), out.point(0x304); return Trail::decoded;
            case 1135: out.point(0xCA), out.point(0x30C); return Trail::decoded;
            case 1164: out.point(0xEA), out.point(0x304); return Trail::decoded;
            case 1166: out.point(0xEA), out.point(0x30C); return Trail::decoded;
            default: break;
        }
        const char32_t c = big5CodePoint(pointer);
        // The trail may be ASCII, in which case decodeLeadTrail reads it again: an unmapped pair
        // ending in 0x41 gives U+FFFD and "A".
        if (c == 0) return Trail::invalid;
        out.point(c);
        return Trail::decoded;
    };
    return decodeLeadTrail(bytes, asciiOrLead81ToFE, trail);
}

std::u16string decodeEucKr(std::string_view bytes) {
    const auto trail = [](uint8_t l, uint8_t byte, Output& out) {
        if (!inRange(byte, 0x41, 0xFE)) return Trail::invalid;
        // The 190 columns run from 0x41 to 0xFE without closing any hole, so a byte in that span
        // that is no real trail is refused only through a 0 entry in the table.
        const char32_t c = indexCodePoint(whatwg::index_euc_kr, (uint32_t{l} - 0x81) * 190 + (byte - 0x41));
        if (c == 0) return Trail::invalid;
        out.point(c);
        return Trail::decoded;
    };
    return decodeLeadTrail(bytes, asciiOrLead81ToFE, trail);
}

std::u16string decodeShiftJis(std::string_view bytes) {
    const auto lead = [](uint8_t byte, Output& out) {
        // 0x80 passes through as U+0080 here, while the other decoders built on decodeLeadTrail
        // treat it as an error.
        if (byte <= 0x80) {
            out.point(byte);
        } else if (inRange(byte, 0xA1, 0xDF)) {
            // Single-byte half-width katakana: 0xA1 gives U+FF61 and 0xDF gives U+FF9F.
            out.point(0xFF61 - 0xA1 + byte);
        } else if (inRange(byte, 0x81, 0x9F) || inRange(byte, 0xE0, 0xFC)) {
            return true;
        } else {
            out.error();
        }
        return false;
    };
    const auto trail = [](uint8_t l, uint8_t byte, Output& out) {
        if (!inRange(byte, 0x40, 0x7E) && !inRange(byte, 0x80, 0xFC)) return Trail::invalid;
        // The two lead ranges join into one run of rows: 0x9F is row 30 and, with 0xC1 subtracted,
        // 0xE0 is row 31. A row has 63 + 125 = 188 columns, again skipping 0x7F.
        const uint32_t pointer =
            (uint32_t{l} - (l < 0xA0 ? 0x81u : 0xC1u)) * 188 + (uint32_t{byte} - (byte < 0x7F ? 0x40u : 0x41u));
        // Computed without the table: F0 40 is 47 * 188 = 8836 and gives U+E000, and F9 FC is
        // 10715 and gives U+E757.
        if (pointer >= 8836 && pointer <= 10715) {  // the private use area
            out.point(0xE000 - 8836 + pointer);
            return Trail::decoded;
        }
        const char32_t c = indexCodePoint(whatwg::index_jis0208, pointer);
        if (c == 0) return Trail::invalid;
        out.point(c);
        return Trail::decoded;
    };
    return decodeLeadTrail(bytes, lead, trail);
}

std::u16string decodeEucJp(std::string_view bytes) {
    // Remembers across two calls of `trail` that 0x8F came first, since decodeLeadTrail keeps only
    // one pending byte.
    bool jis0212 = false;
    const auto lead = [](uint8_t byte, Output& out) {
        if (byte < 0x80) {
            out.point(byte);
        } else if (byte == 0x8E || byte == 0x8F || inRange(byte, 0xA1, 0xFE)) {
            return true;
        } else {
            out.error();
        }
        return false;
    };
    const auto trail = [&jis0212](uint8_t l, uint8_t byte, Output& out) {
        // In 8F xx yy, this call takes xx and makes it the lead; the next call sees xx and yy like
        // an ordinary pair, with only the flag telling which table to use.
        if (l == 0x8F && inRange(byte, 0xA1, 0xFE)) {
            jis0212 = true;
            return Trail::leadsOn;
        }
        if (l == 0x8E && inRange(byte, 0xA1, 0xDF)) {
            out.point(0xFF61 - 0xA1 + byte);
            return Trail::decoded;
        }
        // Read and cleared before anything can fail, so that a bad three-byte sequence does not
        // send the next pair to the wrong table.
        const bool fromJis0212 = std::exchange(jis0212, false);
        // The test of `l` stops 0x8E and 0x8F with an unsuitable trail; they would make the
        // subtraction below wrap around.
        if (!inRange(l, 0xA1, 0xFE) || !inRange(byte, 0xA1, 0xFE)) return Trail::invalid;
        const uint32_t pointer = (uint32_t{l} - 0xA1) * 94 + byte - 0xA1;
        const char32_t c = fromJis0212 ? indexCodePoint(whatwg::index_jis0212, pointer)
                                       : indexCodePoint(whatwg::index_jis0208, pointer);
        if (c == 0) return Trail::invalid;
        out.point(c);
        return Trail::decoded;
    };
    return decodeLeadTrail(bytes, lead, trail);
}

std::u16string decodeIso2022Jp(std::string_view bytes) {
    enum class State : uint8_t { ascii, roman, katakana, leadByte, trailByte, escapeStart, escape };
    Output out(bytes.size());
    State state = State::ascii;
    // The character set chosen by the last complete escape, to which a broken escape returns.
    // `state` alone cannot tell, as it moves on through the escape's own steps.
    State outputState = State::ascii;
    uint8_t lead = 0;
    // True from a complete escape until something is written or a lead byte is read; it serves to
    // detect an escape directly followed by another.
    bool outputFlag = false;
    const auto emit = [&](char32_t c) {
        outputFlag = false;
        out.point(c);
    };
    const auto fail = [&] {
        outputFlag = false;
        out.error();
    };
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto byte = static_cast<uint8_t>(bytes[i++]);
        switch (state) {
            case State::ascii:
            case State::roman:
            case State::katakana:
            case State::leadByte:
                if (byte == 0x1B) {
                    state = State::escapeStart;
                } else if (state == State::ascii && byte < 0x80 && byte != 0x0E && byte != 0x0F) {
                    emit(byte);
                } else if (state == State::roman && byte < 0x80 && byte != 0x0E && byte != 0x0F) {
                    // The roman set differs from ASCII in two places: 0x5C is the yen sign and
                    // 0x7E the overline.
                    emit(byte == 0x5C ? 0xA5 : byte == 0x7E ? 0x203E : byte);
                } else if (state == State::katakana && inRange(byte, 0x21, 0x5F)) {
                    emit(0xFF61 - 0x21 + byte);
                } else if (state == State::leadByte && inRange(byte, 0x21, 0x7E)) {
                    // Cleared here because the trail byte's branch writes to `out` directly and
                    // not through emit or fail.
                    outputFlag = false;
                    lead = byte;
                    state = State::trailByte;
                } else {
                    fail();
                }
                break;
            case State::trailByte:
                if (byte == 0x1B) {
                    state = State::escapeStart;
                    // The lead byte cut off by the escape is the error; the escape itself is still
                    // read normally.
                    out.error();
                } else if (inRange(byte, 0x21, 0x7E)) {
                    state = State::leadByte;
                    const char32_t c =
                        indexCodePoint(whatwg::index_jis0208, (uint32_t{lead} - 0x21) * 94 + byte - 0x21);
                    c == 0 ? out.error() : out.point(c);
                } else {
                    // Unlike in decodeLeadTrail, the bad trail byte is consumed even when it is
                    // ASCII, and reading goes on with a new lead byte.
                    state = State::leadByte;
                    out.error();
                }
                break;
            case State::escapeStart:
                if (byte == 0x24 || byte == 0x28) {
                    lead = byte;
                    state = State::escape;
                } else {
                    // Only ESC is lost: in the ASCII state, ESC followed by "A" gives U+FFFD and
                    // "A".
                    --i;  // read again in the state before the escape
                    state = outputState;
                    fail();
                }
                break;
            case State::escape: {
                const uint8_t l = lead;
                lead = 0;
                std::optional<State> next;
                if (l == 0x28 && byte == 0x42) next = State::ascii;
                if (l == 0x28 && byte == 0x4A) next = State::roman;
                if (l == 0x28 && byte == 0x49) next = State::katakana;
                if (l == 0x24 && (byte == 0x40 || byte == 0x42)) next = State::leadByte;
                if (next) {
                    state = outputState = *next;
                    const bool hadOutput = outputFlag;
                    outputFlag = true;
                    // ESC ( B ESC ( B gives one U+FFFD, whereas a single escape at the start gives
                    // none because the flag begins false.
                    if (hadOutput) out.error();  // two escapes with nothing between
                } else {
                    // `i` is already past this byte, so two steps back lead to the byte after ESC.
                    // In the ASCII state, ESC ( X gives U+FFFD and then "(X".
                    i -= 2;  // the lead and this byte are read again
                    state = outputState;
                    fail();
                }
                break;
            }
        }
    }
    // The end of the bytes: a pair or an escape cut off is an error; the byte after ESC of a cut-off
    // escape is read again in the state before it.
    if (state == State::trailByte || state == State::escapeStart) {
        out.error();
    } else if (state == State::escape) {
        out.error();
        // `lead` can only be 0x24 or 0x28 here, neither of which the roman set changes, so ASCII
        // and roman share this branch.
        if (outputState == State::ascii || outputState == State::roman) {
            out.point(lead);
        } else if (outputState == State::katakana) {
            out.point(0xFF61 - 0x21 + lead);
        } else {
            out.error();  // a lead byte with no trail byte
        }
    }
    return out.take();
}

}  // namespace

std::optional<whatwg::Encoding> encodingOfLabel(std::string_view label) {
    while (!label.empty() && ascii::isSpace(label.front())) label.remove_prefix(1);
    while (!label.empty() && ascii::isSpace(label.back())) label.remove_suffix(1);
    // The length is checked after trimming and before the copy, so long input is turned away
    // cheaply.
    if (label.empty() || label.size() > 32) return std::nullopt;
    std::string lower(label);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return ascii::lowercased(c); });
    // The binary search needs whatwg::labels sorted by label and written in lower case; an entry
    // added out of order could go unfound.
    const auto found =
        std::lower_bound(whatwg::labels.begin(), whatwg::labels.end(), lower,
                         [](const whatwg::Label& entry, const std::string& l) { return entry.label < l; });
    // lower_bound stops at the first label not less than the one sought, which may be a different
    // one, hence the comparison.
    if (found == whatwg::labels.end() || found->label != lower) return std::nullopt;
    return found->encoding;
}

// The enumerator's value is the index, so encodingNames must keep the order of Encoding.
std::string_view nameOf(whatwg::Encoding encoding) { return whatwg::encodingNames[static_cast<std::size_t>(encoding)]; }

std::u16string decode(std::string_view bytes, whatwg::Encoding encoding) {
    switch (encoding) {
        case Encoding::utf_8: return decodeUtf8Replacing(bytes);
        case Encoding::gbk:
        case Encoding::gb18030: return decodeGb18030(bytes);
        case Encoding::big5: return decodeBig5(bytes);
        case Encoding::euc_jp: return decodeEucJp(bytes);
        case Encoding::iso_2022_jp: return decodeIso2022Jp(bytes);
        case Encoding::shift_jis: return decodeShiftJis(bytes);
        case Encoding::euc_kr: return decodeEucKr(bytes);
        case Encoding::replacement: return bytes.empty() ? std::u16string() : std::u16string(1, u'\uFFFD');
        case Encoding::utf_16be: return decodeUtf16(bytes, true);
        case Encoding::utf_16le: return decodeUtf16(bytes, false);
        case Encoding::x_user_defined: return decodeXUserDefined(bytes);
        // Every encoding without a case above is taken as single-byte. A new multi-byte one needs
        // its own case, and because of the default the compiler will not point out that it is
        // absent.
        default: return decodeSingleByte(bytes, whatwg::singleByteIndex(encoding));
    }
}

}  // namespace halvik::scanner
