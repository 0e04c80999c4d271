// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/chars/converters.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "halvik/chars/utf16.h"
#include "transcoder_kernels.h"

using namespace halvik;
using halvik::testing_support::onEveryKernel;
using namespace std::string_view_literals;

namespace {

// Checks conversion between UTF-8 and UTF-16, and from other encodings to UTF-16, into buffers of
// a given capacity. Small wrappers run the functions under test inside intoUnits or intoBytes,
// which watch the space past the capacity and return just what was written. Expected results are
// literals or come from ICU converters told to stop at the first bad sequence, because a
// conversion here has to keep the good prefix and end there. The random tests use fixed seeds, and
// those under onEveryKernel create the generator inside the callback, so each run of it sees the
// same input.
constexpr unichar unitSentinel = 0xBEEF;
// Neither sentinel, U+BEEF nor the letter Z, occurs in the text converted here, so an overrun
// cannot pass for untouched space. Keep that true when adding cases.
constexpr char byteSentinel = '\x5A';

// Converts into a buffer of `capacity` units followed by sentinels, checks that nothing past
// the capacity was touched and returns what the returned count covers.
template <typename Convert>
std::u16string intoUnits(uint32_t capacity, Convert convert) {
    // The eight spare units also keep data() pointing at real storage when the capacity is 0, so
    // that case tests the capacity and not a null pointer.
    std::vector<unichar> buffer(capacity + 8, unitSentinel);
    const uint32_t written = convert(buffer.data(), capacity);
    // EXPECT is used because ASSERT returns without a value and does not compile in a function
    // that returns a string. Execution therefore goes on after a failure.
    EXPECT_LE(written, capacity);
    EXPECT_TRUE(std::all_of(buffer.begin() + capacity, buffer.end(), [](unichar c) { return c == unitSentinel; }));
    // The min keeps a count that is too large from reading past the buffer once the check above
    // has failed.
    return {buffer.data(), std::min(written, capacity)};
}

std::u16string fromUTF8(std::string_view bytes, uint32_t capacity) {
    return intoUnits(capacity, [&](unichar* d, uint32_t c) {
        return convertUTF8ToUnicode(bytes.data(), static_cast<uint32_t>(bytes.size()), d, c);
    });
}

// The same for bytes.
template <typename Convert>
std::string intoBytes(uint32_t capacity, Convert convert) {
    // Capacity counts bytes here, not units.
    std::vector<char> buffer(capacity + 8, byteSentinel);
    const uint32_t written = convert(buffer.data(), capacity);
    EXPECT_LE(written, capacity);
    EXPECT_TRUE(std::all_of(buffer.begin() + capacity, buffer.end(), [](char c) { return c == byteSentinel; }));
    return {buffer.data(), std::min(written, capacity)};
}

std::string toUTF8(std::u16string_view units, uint32_t capacity) {
    return intoBytes(capacity, [&](char* d, uint32_t c) {
        return convertUnicodeToUTF8(units.data(), static_cast<uint32_t>(units.size()), d, c);
    });
}

std::u16string fromEncoding(std::string_view bytes, TextEncoding encoding, uint32_t capacity) {
    return intoUnits(capacity, [&](unichar* d, uint32_t c) {
        return convertEncodingToUnicode(bytes.data(), static_cast<uint32_t>(bytes.size()), encoding, d, c);
    });
}

// ICU's reading of the same input, stopping before the first invalid or unfinished sequence.
std::u16string icuPrefixFromUTF8(std::string_view bytes) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open("UTF-8", &status);
    // By default ICU puts a substitute character in place of bad input and carries on. The stop
    // callback ends the conversion there instead, with target just behind the last good character.
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    // A byte yields at most one unit: four bytes make a pair, and shorter sequences make one unit.
    // The extra unit keeps the buffer from being empty.
    std::u16string out(bytes.size() + 1, u'\0');
    UChar* target = out.data();
    const char* source = bytes.data();
    // With flush false, a sequence cut off at the end stays inside the converter and writes
    // nothing. The status is not looked at afterwards, since an error is the normal way to stop at
    // bad input.
    ucnv_toUnicode(converter, &target, out.data() + out.size(), &source, bytes.data() + bytes.size(), nullptr, false,
                   &status);
    // Each call opens and closes its own converter, so a held-back partial sequence cannot leak
    // into the next comparison.
    ucnv_close(converter);
    out.resize(static_cast<std::size_t>(target - out.data()));
    return out;
}

std::string icuPrefixToUTF8(std::u16string_view units) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open("UTF-8", &status);
    ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    // A unit needs at most three bytes: U+FFFF takes three, while a pair takes four for its two
    // units.
    std::string out(units.size() * 3 + 1, '\0');
    char* target = out.data();
    const UChar* source = units.data();
    // With flush false, a lead surrogate at the end of the input is held back, so the output ends
    // before it.
    ucnv_fromUnicode(converter, &target, out.data() + out.size(), &source, units.data() + units.size(), nullptr, false,
                     &status);
    ucnv_close(converter);
    out.resize(static_cast<std::size_t>(target - out.data()));
    return out;
}

// Random text over every range that takes a different path: ASCII runs, 2-, 3- and 4-byte
// characters, and (when `loneSurrogates`) unpaired surrogates.
std::u16string randomText(std::mt19937& random, std::size_t length, bool loneSurrogates) {
    // The length is a minimum. An ASCII run or a pair may overshoot it, by up to 39 units when a
    // run of 40 starts one short of it, so callers must size buffers from the text itself.
    std::u16string text;
    // Kinds 0 and 1 both give ASCII runs, which makes them twice as likely as the others. Kind 5,
    // a bare surrogate, is drawn only on request, and without it the text is well formed.
    std::uniform_int_distribution<int> kind(0, loneSurrogates ? 5 : 4);
    while (text.size() < length) {
        switch (kind(random)) {
            case 0:
            case 1: text.append(std::uniform_int_distribution<std::size_t>(1, 40)(random), u'a'); break;
            case 2:
                text.push_back(static_cast<unichar>(std::uniform_int_distribution<int>(0x80, 0x7FF)(random)));
                break;
            case 3:
                // Starting at U+E000 keeps surrogates out of the three-byte kind.
                text.push_back(static_cast<unichar>(std::uniform_int_distribution<int>(0xE000, 0xFFFF)(random)));
                break;
            case 4: {
                // Taking off 0x10000 leaves 20 bits, the upper ten for the lead and the lower ten
                // for the trail. For U+1F600 that is 0xF600, whose parts 0x3D and 0x200 give
                // 0xD83D and 0xDE00.
                const auto c = std::uniform_int_distribution<uint32_t>(0x10000, 0x10FFFF)(random) - 0x10000;
                text.push_back(static_cast<unichar>(0xD800 + (c >> 10)));
                text.push_back(static_cast<unichar>(0xDC00 + (c & 0x3FF)));
                break;
            }
            // Two such units in a row may happen to form a valid pair, so the expected output must
            // come from ICU and not from the kind drawn.
            default: text.push_back(static_cast<unichar>(std::uniform_int_distribution<int>(0xD800, 0xDFFF)(random)));
        }
    }
    return text;
}

}  // namespace

TEST(ConvertUTF8ToUnicode, Cases) {
    // The rows hold only views, so these strings must be named locals that outlive the table.
    const std::string ascii40(40, 'x');
    // These 42 bytes make 41 units. With capacity 20 the output has to end right before the
    // two-byte character.
    const std::string mixed = std::string(20, 'a') + "\xC3\xA9" + std::string(20, 'b');
    struct Row {
        // The sv suffix keeps embedded NULs in the length. Some literals are split, as in "\xFF"
        // "cd", because a hex escape swallows the hex digits that follow it.
        std::string_view input;
        // Counted in UTF-16 units, so U+1F600 needs 2 and gives nothing with 1.
        uint32_t capacity;
        std::u16string_view expected;
    };
    // clang-format off
    const Row rows[] = {
        {""sv, 4, u""},
        {"a\xC3\xA9"sv, 2, u"aé"},
        {"a\xC3\xA9"sv, 1, u"a"},
        {ascii40, 40, u"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
        {ascii40, 17, u"xxxxxxxxxxxxxxxxx"},
        {mixed, 41, u"aaaaaaaaaaaaaaaaaaaaébbbbbbbbbbbbbbbbbbbb"},
        {mixed, 20, u"aaaaaaaaaaaaaaaaaaaa"},
        {"\xE2\x82\xAC"sv, 1, u"€"},
        {"\xF0\x9F\x98\x80"sv, 2, u"\U0001F600"},
        {"\xF0\x9F\x98\x80"sv, 1, u""},                   // a pair is never split
        {"x\xF0\x9F\x98\x80"sv, 2, u"x"},
        {"\xF4\x8F\xBF\xBF"sv, 2, u"\U0010FFFF"},
        // The smallest of each length, and the code points beside the surrogates.
        {"\xC2\x80"sv, 1, u"\u0080"},
        {"\xE0\xA0\x80"sv, 1, u"\u0800"},
        {"\xF0\x90\x80\x80"sv, 2, u"\U00010000"},
        {"\xED\x9F\xBF"sv, 1, u"\uD7FF"},
        {"\xEE\x80\x80"sv, 1, u"\uE000"},
        {"ab\xC3"sv, 4, u"ab"},                           // cut off at the end
        {"ab\xE2\x82"sv, 4, u"ab"},
        {"ab\xF0\x9F\x98"sv, 4, u"ab"},
        {"ab\xFF" "cd"sv, 8, u"ab"},                      // invalid part-way
        {"a\xC3" "b"sv, 8, u"a"},
        {"\x80"sv, 8, u""},                               // lone continuation byte
        {"\xC0\xAF"sv, 8, u""},                           // overlong
        {"\xC1\xBF"sv, 8, u""},                           // overlong, the largest two-byte one
        {"\xE0\x9F\xBF"sv, 8, u""},
        {"\xF0\x8F\xBF\xBF"sv, 8, u""},
        {"\xED\xBF\xBF"sv, 8, u""},                       // the last surrogate
        {"\xE0\x80\xAF"sv, 8, u""},
        {"\xF0\x80\x80\xAF"sv, 8, u""},
        {"\xED\xA0\x80"sv, 8, u""},                       // surrogate
        {"\xF4\x90\x80\x80"sv, 8, u""},                   // above U+10FFFF
        {"\xF8\x88\x80\x80\x80"sv, 8, u""},
        {"a\0b"sv, 8, std::u16string_view(u"a\0b", 3)},   // NUL is a character
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.input) + " capacity " + std::to_string(row.capacity));
        EXPECT_EQ(fromUTF8(row.input, row.capacity), row.expected);
    }
}

TEST(ConvertUTF8ToUnicode, UnfinishedSequenceDoesNotReachTheNextCall) {
    // Were the dangling 0xC3 remembered, the 0xA9 of the next call would complete it to é and that
    // call would return "éx" instead of nothing.
    EXPECT_EQ(fromUTF8("ab\xC3"sv, 8), u"ab");
    EXPECT_EQ(fromUTF8("\xA9x"sv, 8), u"");  // the lone continuation is read afresh, and stops
    EXPECT_EQ(fromUTF8("cd"sv, 8), u"cd");
}

TEST(ConvertUTF8ToUnicode, NullBuffersWriteNothing) {
    unichar unit = unitSentinel;
    // The length and capacity are non-zero, so only the null pointer can be what stops the
    // conversion.
    EXPECT_EQ(convertUTF8ToUnicode(nullptr, 3, &unit, 1), 0u);
    EXPECT_EQ(convertUTF8ToUnicode("abc", 3, nullptr, 3), 0u);
    EXPECT_EQ(unit, unitSentinel);
}

TEST(ConvertUnicodeToUTF8, Cases) {
    const std::u16string ascii40(40, u'x');
    const std::string ascii40Bytes(40, 'x');
    struct Row {
        std::u16string_view input;
        // Counted in bytes. "a€" needs 1 + 3 = 4, so with 3 only the "a" is written.
        uint32_t capacity;
        std::string_view expected;
    };
    const Row rows[] = {
        {u"", 4, ""sv},
        {u"é", 2, "\xC3\xA9"sv},
        {u"é", 1, ""sv},  // a sequence is never split
        {u"a€", 3, "a"sv},
        {u"a€", 4, "a\xE2\x82\xAC"sv},
        {ascii40, 40, ascii40Bytes},
        {ascii40, 23, std::string_view(ascii40Bytes).substr(0, 23)},
        {u"\U0001F600", 4, "\xF0\x9F\x98\x80"sv},
        {u"\U0001F600", 3, ""sv},
        {u"\uFFFF", 3, "\xEF\xBF\xBF"sv},
        // The ends of each length's range.
        {u"\u007F", 1, "\x7F"sv},
        {u"\u0080", 2, "\xC2\x80"sv},
        {u"\u07FF", 2, "\xDF\xBF"sv},
        {u"\u0800", 3, "\xE0\xA0\x80"sv},
        {u"\uD7FF", 3, "\xED\x9F\xBF"sv},
        {u"\uE000", 3, "\xEE\x80\x80"sv},
        {u"\U00010000", 4, "\xF0\x90\x80\x80"sv},
        {u"\U0010FFFF", 4, "\xF4\x8F\xBF\xBF"sv},
        {u"ab\xD800", 8, "ab"sv},    // lead surrogate at the end
        {u"ab\xD800x", 8, "ab"sv},   // lone lead part-way
        {u"ab\xDC00x", 8, "ab"sv},   // lone trail
        {u"\xDC00\xD800", 8, ""sv},  // pair in the wrong order
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(row.input)) + " capacity " + std::to_string(row.capacity));
        EXPECT_EQ(toUTF8(row.input, row.capacity), row.expected);
    }
}

TEST(Utf8Conversion, AgreesWithIcuOnRandomBytes) {
    // Bytes drawn mostly from the bytes that begin or continue sequences, so that every check
    // of the decoder is reached.
    const std::string alphabet =
        "ab\x7F\x80\x8F\x90\x9F\xA0\xBF\xC0\xC1\xC2\xDF\xE0\xE1\xED\xEE\xEF\xF0\xF1\xF4\xF5\xFF";
    onEveryKernel([&] {
        std::mt19937 random(7);
        for (int round = 0; round < 20000; ++round) {
            std::string bytes(std::uniform_int_distribution<std::size_t>(0, 40)(random), 'a');
            for (char& byte : bytes)
                byte = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
            // One more than the byte count is more than the output can need, so only the input can
            // end the conversion.
            const auto capacity = static_cast<uint32_t>(bytes.size() + 1);
            ASSERT_EQ(fromUTF8(bytes, capacity), icuPrefixFromUTF8(bytes)) << testing::PrintToString(bytes);
        }
    });
}

// Long well-formed text with one damaged byte somewhere, so that the vector kernels meet the
// error inside their blocks: every kernel stops exactly where ICU does, having written all before
// it, also when the destination is too short for all of that.
TEST(Utf8Conversion, AgreesWithIcuWhereLongTextTurnsIllFormed) {
    const char damage[] = {'\x80', '\xBF', '\xC0', '\xC3', '\xE2', '\xED', '\xF0', '\xF4', '\xF5', '\xFF'};
    onEveryKernel([&] {
        std::mt19937 random(13);
        for (int round = 0; round < 3000; ++round) {
            const std::u16string text =
                randomText(random, std::uniform_int_distribution<std::size_t>(1, 400)(random), false);
            std::string bytes = icuPrefixToUTF8(text);
            // The new byte may equal the old one or leave the text well formed, such as 0xBF in
            // place of 0x80. That is harmless, since the expected text is read from the changed
            // bytes.
            bytes[std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(random)] =
                damage[std::uniform_int_distribution<std::size_t>(0, std::size(damage) - 1)(random)];
            const std::u16string expected = icuPrefixFromUTF8(bytes);
            ASSERT_EQ(fromUTF8(bytes, static_cast<uint32_t>(bytes.size())), expected) << testing::PrintToString(bytes);
            const auto capacity =
                std::uniform_int_distribution<uint32_t>(0, static_cast<uint32_t>(bytes.size()))(random);
            const std::u16string cut = fromUTF8(bytes, capacity);
            // The short result must first be a prefix of the full one. The next check then makes
            // sure it did not stop too early.
            ASSERT_EQ(cut, expected.substr(0, cut.size()));
            // Either everything fitted or the next character would not have. With capacity 5 and 4
            // units written, a pair next is fine because 4 + 2 exceeds 5, but a single unit next
            // would fail because it still had room.
            ASSERT_TRUE(cut.size() == expected.size() ||
                        cut.size() + (isLeadSurrogate(expected[cut.size()]) ? 2 : 1) > capacity);
        }
    });
}

TEST(Utf8Conversion, AgreesWithIcuOnRandomUnits) {
    onEveryKernel([] {
        std::mt19937 random(11);
        for (int round = 0; round < 5000; ++round) {
            const std::u16string text =
                randomText(random, std::uniform_int_distribution<std::size_t>(0, 400)(random), true);
            // Three bytes per unit leave room for the whole text, so both sides can stop only at
            // an unpaired surrogate.
            ASSERT_EQ(toUTF8(text, static_cast<uint32_t>(text.size() * 3)), icuPrefixToUTF8(text))
                << testing::PrintToString(text);
        }
    });
}

// Each kind of unit at every offset of ASCII longer than the widest vector step, the last partial
// step and the end included, and the empty text; both ways.
TEST(Utf8Conversion, EveryKernelTakesEachUnitAtEveryOffset) {
    // Mostly the first and last characters of an encoded length, plus a pair and the two outermost
    // surrogates, which are ill formed alone.
    const std::u16string_view kinds[] = {u"\u007F", u"\u0080", u"\u00E9",     u"\u07FF", u"\u0800",
                                         u"\u201E", u"\uFFFF", u"\U0001F600", u"\xD800", u"\xDFFF"};
    onEveryKernel([&] {
        for (std::size_t length = 0; length <= 136; ++length) {
            // The offset runs up to and including length, where the insert appends, so the unit
            // also comes last.
            for (std::size_t at = 0; at <= length; ++at) {
                for (const std::u16string_view kind : kinds) {
                    std::u16string text(length, u'a');
                    text.insert(at, kind);
                    const std::string bytes = icuPrefixToUTF8(text);
                    ASSERT_EQ(toUTF8(text, static_cast<uint32_t>(text.size() * 3)), bytes)
                        << testing::PrintToString(text);
                    // The result is compared with ICU's reading and not with text, because a lone
                    // surrogate ends the bytes early: one at offset 5 leaves just five letters.
                    ASSERT_EQ(fromUTF8(bytes, static_cast<uint32_t>(bytes.size())), icuPrefixFromUTF8(bytes))
                        << testing::PrintToString(text);
                }
            }
        }
    });
}

// Blocks of 16 units in which one group of lanes holds every mix of encoded lengths: eight
// lanes of ASCII and two-byte units, and four lanes of one-, two- and three-byte units (each
// beside a three-byte unit, so that the block takes the three-byte step).
TEST(Utf8Conversion, EveryKernelTakesEveryMixOfLengths) {
    std::vector<std::u16string> blocks;
    // Bit n of the counter makes lane n ASCII; a clear bit gives a two-byte unit between U+0400
    // and U+0557. The value also depends on the lane, so lanes swapped by a wrong shuffle show up.
    for (unsigned ascii = 0; ascii < 256; ++ascii) {
        std::u16string eight;
        for (unsigned lane = 0; lane < 8; ++lane)
            eight += static_cast<unichar>(((ascii >> lane) & 1u) ? u'A' + lane : 0x400 + 0x31 * lane);
        // Doubling the eight units fills a block of 16. The tail after it comes out misplaced if
        // the step advances by a wrong number of bytes.
        blocks.push_back(eight + eight + u"tail");
    }
    const unichar byLength[] = {u'z', 0x7FF, 0xFFFD};
    for (unsigned mix = 0; mix < 81; ++mix) {
        std::u16string four;
        // The counter is read as four base-3 digits, lowest first, which gives 3 * 3 * 3 * 3 = 81
        // mixes. For 5 the digits are 2, 1, 0, 0, so the lanes are U+FFFD, U+07FF, z, z.
        for (unsigned lane = 0, digits = mix; lane < 4; ++lane, digits /= 3) four += byLength[digits % 3];
        // Four lanes, two fixed groups of four and the same four lanes again make 16 units, so the
        // mix is tried at both ends of the block.
        blocks.push_back(four + u"\u20AC\u00E9x\u4E00" + u"\u20AC\u00E9x\u4E00" + four + u"tail");
    }
    onEveryKernel([&] {
        for (const std::u16string& block : blocks) {
            const std::string bytes = icuPrefixToUTF8(block);
            ASSERT_EQ(toUTF8(block, static_cast<uint32_t>(block.size() * 3)), bytes) << testing::PrintToString(block);
            // No surrogates are involved, so decoding must give back the whole block.
            ASSERT_EQ(fromUTF8(bytes, static_cast<uint32_t>(bytes.size())), block) << testing::PrintToString(block);
        }
    });
}

TEST(Utf8Conversion, ValidTextRoundTrips) {
    std::mt19937 random(3);
    for (int round = 0; round < 2000; ++round) {
        const std::u16string text =
            randomText(random, std::uniform_int_distribution<std::size_t>(0, 300)(random), false);
        const std::string bytes = toUTF8(text, static_cast<uint32_t>(text.size() * 3));
        // The capacity is exactly the unit count, so one unit too few in the bookkeeping would
        // lose the last character. No ICU is involved: the two directions check each other.
        ASSERT_EQ(fromUTF8(bytes, static_cast<uint32_t>(text.size())), text);
    }
}

// A capacity that cuts the output keeps the longest prefix of whole characters that fits.
TEST(Utf8Conversion, ShortDestinationKeepsWholeCharacters) {
    onEveryKernel([] {
        std::mt19937 random(5);
        for (int round = 0; round < 2000; ++round) {
            const std::u16string text =
                randomText(random, std::uniform_int_distribution<std::size_t>(1, 300)(random), false);
            // This full conversion is the reference for both halves of the round, the units below
            // and the bytes after them.
            const std::string bytes = toUTF8(text, static_cast<uint32_t>(text.size() * 3));
            const auto capacity =
                std::uniform_int_distribution<uint32_t>(0, static_cast<uint32_t>(text.size()))(random);
            const std::u16string units = fromUTF8(bytes, capacity);
            ASSERT_EQ(units, text.substr(0, units.size()));
            const std::size_t next = units.size();
            ASSERT_TRUE(next == text.size() || next + (isLeadSurrogate(text[next]) ? 2 : 1) > capacity);

            const auto byteCapacity =
                std::uniform_int_distribution<uint32_t>(0, static_cast<uint32_t>(bytes.size()))(random);
            // The byte capacity is at most the full size, so the result is either everything or a
            // true cut.
            const std::string prefix = toUTF8(text, byteCapacity);
            ASSERT_EQ(prefix, bytes.substr(0, prefix.size()));
            // The first byte left out must not be a continuation byte, 10xxxxxx in binary;
            // otherwise the cut went through a character.
            ASSERT_TRUE(prefix.size() == bytes.size() ||
                        (static_cast<unsigned char>(bytes[prefix.size()]) & 0xC0) != 0x80);
            // A character takes at most four bytes, so four free bytes always had room for
            // another. With capacity 10 a prefix of 7 passes and one of 6 fails.
            ASSERT_GT(prefix.size() + 4, byteCapacity);
        }
    });
}

TEST(ConvertEncodingToUnicode, Cases) {
    const std::u16string native = u"h\u00E9\U0001F600";
    // The view shows the string's own storage in the byte order of the host: four units, so eight
    // bytes. Other rows spell native bytes out, such as "a\0\0\0" for UTF-32, and those expect a
    // little-endian host.
    const std::string_view nativeBytes(reinterpret_cast<const char*>(native.data()), native.size() * 2);
    struct Row {
        const char* name;
        std::string_view input;
        TextEncoding encoding;
        // Counted in units. Three hold h, é and half a pair, so the native row with capacity 3
        // must end at "hé".
        uint32_t capacity;
        std::u16string_view expected;
    };
    // clang-format off
    const Row rows[] = {
        {"Latin 1", "\xE9"sv, TextEncodingISOLatin1, 4, u"é"},
        {"Latin 1, short destination", "\xE9\xE8"sv, TextEncodingISOLatin1, 1, u"é"},
        {"Latin 2", "\xB9"sv, TextEncodingISOLatin2, 4, u"š"},
        {"Latin 9", "\xA4"sv, TextEncodingISOLatin9, 4, u"€"},
        {"Latin 10", "\xA4\xAA\xFE"sv, TextEncodingISOLatin10, 4, u"€Șț"},
        {"Greek", "\xE1"sv, TextEncodingISOLatinGreek, 4, u"α"},
        {"Mac OS Roman", "\x8E\xDB"sv, TextEncodingMacRoman, 4, u"é€"},
        {"Windows 1250", "\x9A"sv, TextEncodingWindowsLatin2, 4, u"š"},
        {"Windows 1251", "\xE0"sv, TextEncodingWindowsCyrillic, 4, u"а"},
        {"Windows 1252", "\x80"sv, TextEncodingWindowsLatin1, 4, u"€"},
        {"Windows 1258", "\xD5"sv, TextEncodingWindowsVietnamese, 4, u"Ơ"},
        {"KOI8-R", "\xC1"sv, TextEncodingKOI8_R, 4, u"а"},
        {"Shift-JIS", "\x82\xA0"sv, TextEncodingShiftJIS, 4, u"あ"},
        {"EUC-JP", "\xA4\xA2"sv, TextEncodingEUC_JP, 4, u"あ"},
        {"EUC-JP cut off", "a\xA4"sv, TextEncodingEUC_JP, 4, u"a"},
        {"ISO-2022-JP", "\x1B$B\x24\x22\x1B(B"sv, TextEncodingISO_2022_JP, 4, u"あ"},
        {"GB 18030", "\x81\x30\x81\x30\x90\x30\x81\x30"sv, TextEncodingGB_18030_2000, 4, u"\u0080\U00010000"},
        {"GB 18030, pair not split", "a\x90\x30\x81\x30"sv, TextEncodingGB_18030_2000, 2, u"a"},
        {"Big5", "\xA4\x40"sv, TextEncodingBig5, 4, u"一"},
        {"ASCII", "ab"sv, TextEncodingUS_ASCII, 4, u"ab"},
        {"ASCII stops at a high byte", "ab\x80" "c"sv, TextEncodingUS_ASCII, 4, u"ab"},
        {"UTF-8", "a\xC3\xA9"sv, createTextEncoding(TextEncodingUnicodeDefault, 0, UnicodeUTF8Format), 4, u"aé"},
        {"UTF-8 of Unicode 2.0", "a"sv, createTextEncoding(0x103, 0, UnicodeUTF8Format), 4, u"a"},
        {"UTF-16 native", nativeBytes, createTextEncoding(TextEncodingUnicodeDefault, 0, Unicode16BitFormat), 4,
         native},
        {"UTF-16 native, odd byte", "a\0b"sv, TextEncodingUnicodeDefault, 4, u"a"},
        {"UTF-16 native keeps a mark", "\xFF\xFE" "a\0"sv, TextEncodingUnicodeDefault, 4, u"\uFEFFa"},
        {"UTF-16 native, pair not split", nativeBytes, TextEncodingUnicodeDefault, 3, u"hé"},
        {"UTF-16 BE", "\0a\xD8\x3D\xDE\x00"sv, createTextEncoding(TextEncodingUnicodeDefault, 0, UnicodeUTF16BEFormat),
         4, u"a\U0001F600"},
        {"UTF-16 BE, lone surrogate", "\0a\xD8\x3D\0b"sv,
         createTextEncoding(TextEncodingUnicodeDefault, 0, UnicodeUTF16BEFormat), 4, u"a"},
        {"UTF-32 native", "a\0\0\0"sv, createTextEncoding(TextEncodingUnicodeDefault, 0, Unicode32BitFormat), 4,
         u"a"},
        {"zero capacity", "abc"sv, TextEncodingWindowsLatin1, 0, u""},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(fromEncoding(row.input, row.encoding, row.capacity), row.expected);
    }
}

TEST(ConvertEncodingToUnicode, EncodingWithoutConverterWritesNothing) {
    // An unknown base, a base without a converter (Symbol), a variant the table does not know.
    for (const TextEncoding encoding :
         {TextEncoding{0x7777}, TextEncoding{TextEncodingMacSymbol}, createTextEncoding(TextEncodingISOLatin1, 1, 0)}) {
        SCOPED_TRACE(encoding);
        // The buffer is checked here directly, because intoUnits watches only the space past the
        // capacity and this test wants the space within it untouched too.
        std::vector<unichar> buffer(4, unitSentinel);
        // The literal is split so that the hex escape does not take in the letters a, b and c.
        EXPECT_EQ(convertEncodingToUnicode("\xE9"
                                           "abc",
                                           4, encoding, buffer.data(), 4),
                  0u);
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](unichar c) { return c == unitSentinel; }));
    }
}

TEST(InitUnicodeConverters, SecondCallChangesNothing) {
    initUnicodeConverters();
    initUnicodeConverters();
    // In Latin 1 a byte equals its code point, so 0xE9 must still give U+00E9 after the repeated
    // set-up.
    EXPECT_EQ(fromEncoding("\xE9"sv, TextEncodingISOLatin1, 2), u"é");
}
