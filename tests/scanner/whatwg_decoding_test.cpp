// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Every decoder of the Encoding Standard against the standard's own index tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/whatwg_decoding.h"
#include "json_reader.h"

namespace halvik::scanner {
namespace {

using testing::Json;
using testing::JsonReader;
using whatwg::Encoding;

// The standard's indexes by name: code point per pointer, 0 where the index has none.
using Indexes = std::map<std::string, std::vector<char32_t>>;

// Loads the index file on the first call and keeps the outcome for the whole run. A missing file
// is remembered as nullptr too, and the tests then skip instead of failing. The map is never
// deleted, so references into it stay valid in every test.
const Indexes* standardIndexes() {
    static const Indexes* indexes = []() -> const Indexes* {
        const std::filesystem::path file = std::filesystem::path(HALVIK_WHATWG_ENCODING_DIR) / "indexes.json";
        if (!std::filesystem::is_regular_file(file)) return nullptr;
        std::ifstream stream(file, std::ios::binary);
        // Sized in bytes beforehand so that a single read fills it; binary mode keeps the file's
        // size and the bytes read in step.
        std::string content(std::filesystem::file_size(file), '\0');
        stream.read(content.data(), static_cast<std::streamsize>(content.size()));
        auto* result = new Indexes;
        for (const auto& [name, values] : JsonReader(content).read().object) {
            std::vector<char32_t>& index = (*result)[std::string(name.begin(), name.end())];
            for (const Json& value : values.array) {
                // The pairs are flattened into one vector: even positions hold pointers, odd
                // positions the code points that belong to them.
                if (value.kind == Json::Kind::array) {  // gb18030-ranges: pointer, code point
                    for (const Json& part : value.array) index.push_back(static_cast<char32_t>(part.number));
                } else {
                    // A gap has to be stored as 0 and not skipped, because the position in the
                    // vector is the pointer.
                    index.push_back(value.kind == Json::Kind::number ? static_cast<char32_t>(value.number) : 0);
                }
            }
        }
        return result;
    }();
    return indexes;
}

// Code points from 0x10000 up become a surrogate pair. 0xD7C0 is 0xD800 less 0x40, which takes off
// the 0x10000 offset after the shift: for U+1F642 the shift gives 0x7D and so 0xD83D, and the low
// ten bits 0x242 give 0xDE42.
std::u16string utf16(char32_t c) {
    if (c < 0x10000) return std::u16string(1, static_cast<char16_t>(c));
    return {static_cast<char16_t>(0xD7C0 + (c >> 10)), static_cast<char16_t>(0xDC00 + (c & 0x3FF))};
}

// The text the standard gives for a lead byte, then `trail`, then the end: the pair's code point,
// else an error followed by the trail byte when it is ASCII (it is read again).
std::u16string pairText(char32_t point, uint8_t trail) {
    // 0 marks a missing pair here, as in the indexes. A failed pair with trail 0x41 gives U+FFFD
    // and "A", one with trail 0xA1 gives U+FFFD alone.
    if (point != 0) return utf16(point);
    return trail < 0x80 ? u"\uFFFD" + utf16(trail) : u"\uFFFD";
}

// Describes one decoder together with one index. A decoder that uses two indexes has two rows,
// told apart by the prefix that switches it to the second.
struct TwoByteRow {
    const char* label;
    const char* index;
    std::string prefix;  // bytes before the pair (an escape, or EUC-JP's 0x8F)
    std::function<bool(uint8_t)> isLead;
    // The pointer of a lead and trail byte, or -1 when the trail cannot follow the lead.
    std::function<long(uint8_t, uint8_t)> pointer;
    // Pointers the decoder reads without the index; empty when there are none.
    std::function<std::u16string(long)> special = [](long) { return std::u16string(); };
};

// Tries all 256 trail bytes after each lead byte of a row. The expected text comes from the row's
// special pointers first, then from the index, then from the error rule in pairText; two encodings
// adjust that result afterwards.
TEST(WhatwgDecoders, ReadEveryBytePairAsTheIndexSays) {
    const Indexes* indexes = standardIndexes();
    if (indexes == nullptr)
        GTEST_SKIP() << "skipped: the Encoding Standard's indexes.json is not in " << HALVIK_WHATWG_ENCODING_DIR;
    // Both ends are included. The row functions hold this lambda by reference, so it has to be
    // declared before the rows and outlive them.
    const auto in = [](uint8_t b, uint8_t low, uint8_t high) { return b >= low && b <= high; };
    const TwoByteRow rows[] = {
        {"big5", "big5", "", [&](uint8_t l) { return in(l, 0x81, 0xFE); },
         [&](uint8_t l, uint8_t t) -> long {
             if (!in(t, 0x40, 0x7E) && !in(t, 0xA1, 0xFE)) return -1;
             // Each lead has 157 trails, 63 in the low run and 94 in the high one. Subtracting
             // 0x62 closes the gap between the runs: 0x7E gives 62 and 0xA1 gives 63.
             return (l - 0x81) * 157 + (t - (t < 0x7F ? 0x40 : 0x62));
         },
         [](long p) -> std::u16string {
             // These pointers stand for a letter plus a combining mark, two code points that one
             // index entry cannot hold. Bytes 0x88 0x62 reach the first: 7 * 157 + 34 = 1133.
             switch (p) {
                 case 1133: return u"\u00CA\u0304";
                 case 1135: return u"\u00CA\u030C";
                 case 1164: return u"\u00EA\u0304";
                 case 1166: return u"\u00EA\u030C";
                 default: return {};
             }
         }},
        {"euc-kr", "euc-kr", "", [&](uint8_t l) { return in(l, 0x81, 0xFE); },
         [&](uint8_t l, uint8_t t) -> long { return in(t, 0x41, 0xFE) ? (l - 0x81) * 190 + (t - 0x41) : -1; }},
        {"gbk", "gb18030", "", [&](uint8_t l) { return in(l, 0x81, 0xFE); },
         [&](uint8_t l, uint8_t t) -> long {
             if (!in(t, 0x40, 0x7E) && !in(t, 0x80, 0xFE)) return -1;
             // 0x7F is no trail byte, so the offset grows by one after it: 0x7E gives 62 and 0x80
             // gives 63, for 190 trails in all.
             return (l - 0x81) * 190 + (t - (t < 0x7F ? 0x40 : 0x41));
         }},
        {"shift_jis", "jis0208", "", [&](uint8_t l) { return in(l, 0x81, 0x9F) || in(l, 0xE0, 0xFC); },
         [&](uint8_t l, uint8_t t) -> long {
             if (!in(t, 0x40, 0x7E) && !in(t, 0x80, 0xFC)) return -1;
             // The lead bytes come in two runs as well: 0x9F gives 30 and 0xE0 continues with 31.
             // Each lead has 188 trails.
             return (l - (l < 0xA0 ? 0x81 : 0xC1)) * 188 + (t - (t < 0x7F ? 0x40 : 0x41));
         },
         [](long p) { return p >= 8836 && p <= 10715 ? utf16(static_cast<char32_t>(0xE000 - 8836 + p)) : u""; }},
        {"euc-jp", "jis0208", "", [&](uint8_t l) { return in(l, 0xA1, 0xFE); },
         [&](uint8_t l, uint8_t t) -> long { return in(t, 0xA1, 0xFE) ? (l - 0xA1) * 94 + (t - 0xA1) : -1; }},
        {"euc-jp", "jis0212", "\x8F", [&](uint8_t l) { return in(l, 0xA1, 0xFE); },
         [&](uint8_t l, uint8_t t) -> long { return in(t, 0xA1, 0xFE) ? (l - 0xA1) * 94 + (t - 0xA1) : -1; }},
        {"iso-2022-jp", "jis0208", "\x1B$B", [&](uint8_t l) { return in(l, 0x21, 0x7E); },
         [&](uint8_t l, uint8_t t) -> long { return in(t, 0x21, 0x7E) ? (l - 0x21) * 94 + (t - 0x21) : -1; }},
    };
    for (const TwoByteRow& row : rows) {
        SCOPED_TRACE(std::string(row.label) + " / " + row.index);
        const Encoding encoding = *encodingOfLabel(row.label);
        const std::vector<char32_t>& index = indexes->at(row.index);
        int differences = 0;
        for (int lead = 0; lead < 256; ++lead) {
            if (!row.isLead(static_cast<uint8_t>(lead))) continue;
            // After ten differences the trail loop no longer runs for this row, so a broken
            // decoder does not flood the log.
            for (int trail = 0; trail < 256 && differences < 10; ++trail) {
                const auto l = static_cast<uint8_t>(lead);
                const auto t = static_cast<uint8_t>(trail);
                const long pointer = row.pointer(l, t);
                std::u16string expected = pointer >= 0 ? row.special(pointer) : u"";
                if (expected.empty()) {
                    // A pointer past the end of the index counts as a gap, like an entry of 0.
                    const char32_t point = pointer >= 0 && pointer < static_cast<long>(index.size())
                                               ? index[static_cast<std::size_t>(pointer)]
                                               : 0;
                    expected = pairText(point, t);
                }
                // A digit after a lead byte is the second byte of a four-byte sequence, so it is
                // not read again as pairText assumes.
                if (std::string(row.label) == "gbk" && in(t, 0x30, 0x39))
                    expected = u"\uFFFD";  // a four-byte sequence cut off
                if (std::string(row.label) == "iso-2022-jp" && expected.starts_with(u"\uFFFD")) {
                    // No byte is read again there; ESC starts an escape, cut off here.
                    expected = t == 0x1B ? u"\uFFFD\uFFFD" : u"\uFFFD";
                }
                // Every pair is decoded in a call of its own, so the state left by a failed pair
                // cannot affect the next one. The prefix is repeated for the same reason.
                const std::string bytes = row.prefix + std::string{static_cast<char>(l), static_cast<char>(t)};
                const std::u16string got = decode(bytes, encoding);
                if (got != expected) {
                    ++differences;
                    ADD_FAILURE() << "bytes " << std::hex << lead << " " << trail;
                }
            }
        }
    }
}

// The three-byte form of EUC-JP broken off at each byte: the JIS X 0212 choice ends with its
// pair, failed or not, and an ASCII byte that breaks it is read again.
TEST(WhatwgDecoders, EucJpThreeByteFormBrokenOff) {
    const struct {
        std::string bytes;
        std::u16string text;
    } rows[] = {
        {"\x8F\xB0\xA1", u"\u4E02"},
        {"\x8F", u"\uFFFD"},
        {"\x8F\x41", u"\uFFFDA"},
        {"\x8F\xA1", u"\uFFFD"},
        {"\x8F\xA1\x41", u"\uFFFDA"},
        {"\x8F\xA1\x41\xA4\xA2", u"\uFFFDA\u3042"},
        {"\x8F\xB0\xA1\xA4\xA2", u"\u4E02\u3042"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bytes);
        EXPECT_EQ(decode(row.bytes, Encoding::euc_jp), row.text);
    }
}

TEST(WhatwgDecoders, ReadEveryByteOfTheSingleByteEncodingsAsTheIndexSays) {
    const Indexes* indexes = standardIndexes();
    if (indexes == nullptr)
        GTEST_SKIP() << "skipped: the Encoding Standard's indexes.json is not in " << HALVIK_WHATWG_ENCODING_DIR;
    // Each name serves both as the label to decode by and as the key of the index.
    const char* rows[] = {
        "ibm866",       "iso-8859-2",   "iso-8859-3",   "iso-8859-4",   "iso-8859-5",   "iso-8859-6",    "iso-8859-7",
        "iso-8859-8",   "iso-8859-10",  "iso-8859-13",  "iso-8859-14",  "iso-8859-15",  "iso-8859-16",   "koi8-r",
        "koi8-u",       "macintosh",    "windows-874",  "windows-1250", "windows-1251", "windows-1252",  "windows-1253",
        "windows-1254", "windows-1255", "windows-1256", "windows-1257", "windows-1258", "x-mac-cyrillic"};
    for (const char* name : rows) {
        SCOPED_TRACE(name);
        const std::vector<char32_t>& index = indexes->at(name);
        std::string bytes;
        std::u16string expected;
        for (int byte = 0; byte < 256; ++byte) {
            bytes.push_back(static_cast<char>(byte));
            // The index covers only the upper half, so byte 0x80 is entry 0; lower bytes stand for
            // themselves.
            const char32_t point =
                byte < 0x80 ? static_cast<char32_t>(byte) : index[static_cast<std::size_t>(byte - 0x80)];
            // The check on the byte is needed because byte 0 also has code point 0, and there it
            // is a real character and not a gap.
            expected += point == 0 && byte >= 0x80 ? u"\uFFFD" : utf16(point);
        }
        EXPECT_EQ(decode(bytes, *encodingOfLabel(name)), expected);
    }
}

// Builds one long input from many pointers and decodes it in one call, so a sequence read with the
// wrong length would also upset what follows it.
TEST(WhatwgDecoders, ReadGb18030FourByteSequencesByTheRanges) {
    const Indexes* indexes = standardIndexes();
    if (indexes == nullptr)
        GTEST_SKIP() << "skipped: the Encoding Standard's indexes.json is not in " << HALVIK_WHATWG_ENCODING_DIR;
    const std::vector<char32_t>& ranges = indexes->at("gb18030-ranges");  // pointer, code point, ...
    // Gives the code point for a pointer, or 0 where there is none; the decoder must then give a
    // single U+FFFD for all four bytes.
    const auto expectedFor = [&](uint32_t pointer) -> char32_t {
        if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
        // A single exception to the ranges, so it has to be tested before the search.
        if (pointer == 7457) return 0xE7C7;
        // Finds the last range that starts at or before the pointer. The bound on the position
        // keeps the search on the last pair for large pointers.
        std::size_t at = 0;
        while (at + 2 < ranges.size() && ranges[at + 2] <= pointer) at += 2;
        return ranges[at + 1] + pointer - ranges[at];
    };
    std::string bytes;
    std::u16string expected;
    // Every pointer below 40000 is tried, which takes in the start of the gap at 39420. Above
    // that, steps of 997 keep the input short while still varying all four bytes.
    for (uint32_t pointer = 0; pointer < 1237600; pointer += pointer < 40000 ? 1 : 997) {
        const uint32_t rest = pointer % 12600;
        // Writes the pointer as digits of base 10, 126 and 10 below the first byte, since 12600 =
        // 10 * 126 * 10. Pointer 189000 is 15 * 12600 with no rest and gives 90 30 81 30.
        bytes += {static_cast<char>(pointer / 12600 + 0x81), static_cast<char>(rest / 1260 + 0x30),
                  static_cast<char>(rest % 1260 / 10 + 0x81), static_cast<char>(rest % 10 + 0x30)};
        const char32_t point = expectedFor(pointer);
        expected += point == 0 ? u"\uFFFD" : utf16(point);
    }
    EXPECT_EQ(decode(bytes, Encoding::gb18030), expected);
}

}  // namespace
}  // namespace halvik::scanner
