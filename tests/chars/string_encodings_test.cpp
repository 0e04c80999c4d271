// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/unicode/encodings.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>

#include <optional>
#include <random>
#include <string>

#include "transcoder_kernels.h"

using namespace halvik;
using halvik::testing_support::onEveryKernel;
using namespace std::string_view_literals;

namespace {

// ICU's converter of `name` with its default substitution: U+FFFD for each maximal subpart of an
// ill-formed UTF-8 sequence, `substitute` for each character (or lone surrogate) an encoding
// cannot hold.
std::u16string icuDecoded(const char* name, std::string_view bytes) {
    // ICU calls return at once when the status passed in already holds a failure, so one status
    // runs through the whole sequence.
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name, &status);
    // One byte gives at most one UTF-16 unit in the encodings decoded here: a four-byte UTF-8
    // sequence gives two units, and an ill-formed part of one or more bytes gives a single U+FFFD.
    // The extra unit leaves room for the NUL that ICU writes after the text.
    std::u16string text(bytes.size() + 1, u'\0');
    const int32_t length = ucnv_toUChars(converter, text.data(), static_cast<int32_t>(text.size()), bytes.data(),
                                         static_cast<int32_t>(bytes.size()), &status);
    ucnv_close(converter);
    // The returned length leaves out the terminating NUL, so this cuts the buffer back to the text
    // alone.
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::string icuEncoded(const char* name, std::u16string_view text, const char16_t* substitute) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name, &status);
    // The length -1 tells ICU that `substitute` ends in a NUL. Without this call the ASCII and
    // Latin 1 converters would write their own default substitute instead of "?".
    ucnv_setSubstString(converter, substitute, -1, &status);
    // Three bytes for each unit are enough: a BMP character or the U+FFFD of a lone surrogate
    // takes at most three, and a pair takes four for its two units. The last byte is for the NUL.
    std::string bytes(text.size() * 3 + 1, '\0');
    const int32_t length = ucnv_fromUChars(converter, bytes.data(), static_cast<int32_t>(bytes.size()), text.data(),
                                           static_cast<int32_t>(text.size()), &status);
    ucnv_close(converter);
    bytes.resize(static_cast<std::size_t>(length));
    return bytes;
}

// Long random text of ASCII runs, Latin 1 letters, other BMP characters, pairs and (with
// `loneSurrogates`) lone surrogates. No default-ignorable characters (U+00AD, U+200B, ...), which
// ICU's encoders drop instead of substituting.
std::u16string longRandomText(std::mt19937& random, bool loneSurrogates) {
    std::u16string text;
    // The length drawn is a lower bound, since a run may pass it: 599 units followed by a run of
    // 70 give 669. It is at least 1, so the text is never empty, and callers may pick a position
    // up to `size() - 1`.
    const std::size_t length = std::uniform_int_distribution<std::size_t>(1, 600)(random);
    while (text.size() < length) {
        // Both bounds are inclusive, so without lone surrogates the draw stops at 4 and the
        // default branch is out of reach. ASCII runs own two of the numbers and come up twice as
        // often as the other kinds. Two lone surrogates drawn in a row, a high one and then a low
        // one, form a proper pair.
        switch (std::uniform_int_distribution<int>(0, loneSurrogates ? 5 : 4)(random)) {
            case 0:
            case 1: text.append(std::uniform_int_distribution<std::size_t>(1, 70)(random), u'x'); break;
            case 2: text += static_cast<char16_t>(std::uniform_int_distribution<int>(0x80, 0xFF)(random)); break;
            case 3: text += static_cast<char16_t>(std::uniform_int_distribution<int>(0x100, 0xD7FF)(random)); break;
            case 4: text += u"\U0001F600"; break;
            default: text += static_cast<char16_t>(std::uniform_int_distribution<int>(0xD800, 0xDFFF)(random));
        }
        // Checking the last unit after each step is enough: cases 2 and 3 add just one unit, runs
        // end in `x`, and a surrogate is not default-ignorable. A drawn U+00AD becomes `y`, for
        // example.
        if (u_hasBinaryProperty(text.back(), UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) text.back() = u'y';
    }
    return text;
}

}  // namespace

// Strict decoding gives the whole text or nothing: one ill-formed or cut-off sequence turns the
// result into nullopt. A mark is taken off only where the encoding leaves the byte order open, so
// FE FF 00 61 is "a" as `UnicodeStringEncoding` but U+FEFF and "a" as
// `UTF16BigEndianStringEncoding`. Surrogates must pair up in every Unicode form: the UTF-7 base64
// `2D3eAA` holds D83D DE00 and decodes to U+1F600, while `2D0` holds D83D alone and is refused.
TEST(DecodeString, Cases) {
    struct Row {
        const char* name;
        // The literals need the `sv` suffix: many hold zero bytes, and a view made from a plain
        // `const char*` would end at the first one.
        std::string_view bytes;
        StringEncoding encoding;
        // An empty text and nullopt are different answers. Empty input is a valid empty text in a
        // known encoding, but an unknown encoding is refused even when there is nothing to decode.
        std::optional<std::u16string> expected;
    };
    // clang-format off
    const Row rows[] = {
        {"empty", ""sv, UTF8StringEncoding, u""},
        {"empty, unknown encoding", ""sv, NEXTSTEPStringEncoding, std::nullopt},
        {"UTF-8", "a\xC3\xA9\xF0\x9F\x98\x80"sv, UTF8StringEncoding, u"aé\U0001F600"},
        {"UTF-8 keeps a mark", "\xEF\xBB\xBF" "a"sv, UTF8StringEncoding, u"\uFEFFa"},
        {"UTF-8 cut off", "ab\xC3"sv, UTF8StringEncoding, std::nullopt},
        {"UTF-8 invalid", "a\xFF" "b"sv, UTF8StringEncoding, std::nullopt},
        {"UTF-8 surrogate", "\xED\xA0\x80"sv, UTF8StringEncoding, std::nullopt},
        {"ASCII", "abc"sv, ASCIIStringEncoding, u"abc"},
        {"ASCII high byte", "ab\x80"sv, ASCIIStringEncoding, std::nullopt},
        {"Latin 1", "caf\xE9 \x80"sv, ISOLatin1StringEncoding, u"café \u0080"},
        {"Latin 2", "\xB9"sv, ISOLatin2StringEncoding, u"š"},
        {"Mac OS Roman", "\x8E"sv, MacOSRomanStringEncoding, u"é"},
        {"Windows 1252", "\x80"sv, WindowsCP1252StringEncoding, u"€"},
        {"Unicode, big-endian mark", "\xFE\xFF\0a"sv, UnicodeStringEncoding, u"a"},
        {"Unicode, little-endian mark", "\xFF\xFE" "a\0"sv, UnicodeStringEncoding, u"a"},
        {"Unicode without a mark is big-endian", "\0a\0b"sv, UnicodeStringEncoding, u"ab"},
        {"Unicode, odd length", "\0a\0"sv, UnicodeStringEncoding, std::nullopt},
        {"UTF-16 BE keeps a mark", "\xFE\xFF\0a"sv, UTF16BigEndianStringEncoding, u"\uFEFFa"},
        {"UTF-16 BE lone surrogate", "\xD8\0\0a"sv, UTF16BigEndianStringEncoding, std::nullopt},
        {"SCSU pair in Unicode mode", "\x0F\xD8\x3D\xDE\0"sv, 0xA0000100, u"\U0001F600"},
        {"SCSU lone surrogate", "\x0F\xD8\x0A\0a"sv, 0xA0000100, std::nullopt},
        {"UTF-7 pair", "a+2D3eAA-"sv, 0x84000100, u"a\U0001F600"},
        {"UTF-7 lone surrogate", "a+2D0-"sv, 0x84000100, std::nullopt},
        {"UTF-16 LE", "a\0=\xD8\0\xDE"sv, UTF16LittleEndianStringEncoding, u"a\U0001F600"},
        {"UTF-32 without a mark", "\0\0\0a"sv, UTF32StringEncoding, u"a"},
        {"UTF-32 little-endian mark", "\xFF\xFE\0\0" "a\0\0\0"sv, UTF32StringEncoding, u"a"},
        {"UTF-32 BE", "\0\x01\xF6\0"sv, UTF32BigEndianStringEncoding, u"\U0001F600"},
        {"UTF-32 LE above U+10FFFF", "\0\0\x11\0"sv, UTF32LittleEndianStringEncoding, std::nullopt},
        {"Shift JIS", "\x82\xA0"sv, ShiftJISStringEncoding, u"あ"},
        {"Shift JIS cut off", "\x82"sv, ShiftJISStringEncoding, std::nullopt},
        {"EUC-JP", "\xA4\xA2"sv, JapaneseEUCStringEncoding, u"あ"},
        {"ISO-2022-JP", "\x1B$B\x24\x22\x1B(B"sv, ISO2022JPStringEncoding, u"あ"},
        {"GB 18030", "\x90\x30\x81\x30"sv, 0x80000632, u"\U00010000"},
        {"KOI8-R", "\xC1"sv, 0x80000A02, u"а"},
        {"Latin 10", "\xA4\xD5"sv, 0x80000210, u"€Ő"},
        {"unknown encoding", "abc"sv, NEXTSTEPStringEncoding, std::nullopt},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(decodeString(row.bytes, row.encoding), row.expected);
    }
}

// Encoding has no failure value: an unknown encoding gives no bytes, the same result as empty
// text, so callers can't tell the two apart by the bytes.
TEST(EncodeString, Cases) {
    struct Row {
        const char* name;
        std::u16string_view text;
        StringEncoding encoding;
        std::string_view expected;
    };
    // What an encoding cannot hold becomes one "?" for each character, not for each unit: U+1F600
    // is two units, yet `a\U0001F600b` gives `a?b` in Latin 1. A lone surrogate is also replaced
    // by "?" in UTF-8 and UTF-16, and the substitute is written in the target encoding, so U+D800
    // becomes FE FF 00 3F.
    const Row rows[] = {
        {"empty", u"", UTF8StringEncoding, ""sv},
        {"ASCII substitutes", u"Ä", ASCIIStringEncoding, "?"sv},
        {"ASCII", u"abc", ASCIIStringEncoding, "abc"sv},
        {"UTF-8", u"aé\U0001F600", UTF8StringEncoding, "a\xC3\xA9\xF0\x9F\x98\x80"sv},
        {"UTF-8 lone surrogates", u"\xD800x\xDC00", UTF8StringEncoding, "?x?"sv},
        {"Latin 1", u"café", ISOLatin1StringEncoding, "caf\xE9"sv},
        {"Latin 1 substitutes", u"€", ISOLatin1StringEncoding, "?"sv},
        {"a pair is one character", u"a\U0001F600b", ISOLatin1StringEncoding, "a?b"sv},
        {"Latin 10", u"€Șx", 0x80000210, "\xA4\xAAx"sv},
        {"Latin 10 substitutes", u"ÿĀ", 0x80000210, "\xFF?"sv},
        {"Mac OS Roman", u"é€", MacOSRomanStringEncoding, "\x8E\xDB"sv},
        {"Mac OS Roman substitutes", u"あ", MacOSRomanStringEncoding, "?"sv},
        {"Windows 1252", u"€", WindowsCP1252StringEncoding, "\x80"sv},
        {"Unicode writes a big-endian mark", u"a", UnicodeStringEncoding, "\xFE\xFF\0a"sv},
        {"Unicode lone surrogate", u"\xD800", UnicodeStringEncoding, "\xFE\xFF\0?"sv},
        {"UTF-16 LE", u"a", UTF16LittleEndianStringEncoding, "a\0"sv},
        {"UTF-32 writes a big-endian mark", u"a", UTF32StringEncoding, "\0\0\xFE\xFF\0\0\0a"sv},
        {"ISO-2022-JP", u"あ", ISO2022JPStringEncoding, "\x1B$B\x24\x22\x1B(B"sv},
        {"Shift JIS substitutes", u"Ω€", ShiftJISStringEncoding, "\x83\xB6\x3F"sv},
        {"unknown encoding", u"abc", NEXTSTEPStringEncoding, ""sv},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(encodeString(row.text, row.encoding), row.expected);
    }
}

// Where the encoder writes a byte order mark, the decoder has to take it off again, or the text
// would come back with a leading U+FEFF.
TEST(EncodeString, RoundTripsThroughEveryStringEncoding) {
    const std::u16string ascii = u"Hello, world! 0123456789 ~";
    // One character for each UTF-8 length from one to four bytes. The real U+FFFD must survive as
    // ordinary text; a strict decoder that took it for a sign of damage would fail here.
    const std::u16string everything = u"aé€\u3042\U0001F600\uFFFD";
    for (const EncodingEntry& entry : encodingTable()) {
        // The round trip names the encoding by this value, so entries that hold 0 are passed over.
        if (entry.stringEncoding == 0) continue;
        SCOPED_TRACE(std::string(entry.converterName));
        // EBCDIC and the 7-bit forms hold ASCII too; only Unicode forms hold everything.
        EXPECT_EQ(decodeString(encodeString(ascii, entry.stringEncoding), entry.stringEncoding), ascii);
        if (entry.converterName.starts_with("UTF")) {
            EXPECT_EQ(decodeString(encodeString(everything, entry.stringEncoding), entry.stringEncoding), everything);
        }
    }
}

// A mark decides the encoding for good: damaged bytes after it give nullopt, with no second try.
// Without a mark, valid UTF-8 is read as UTF-8 and anything else as Latin 1, which has a character
// for every byte and so can't fail. The UTF-32 little-endian mark has to be tried before the
// UTF-16 one, whose two bytes it starts with; otherwise FF FE 00 00 61 00 00 00 would read as NUL,
// "a", NUL.
TEST(DecodeStringInDetectedEncoding, Cases) {
    struct Row {
        const char* name;
        std::string_view bytes;
        // The mark itself is not part of the text here, unlike in `decodeString` with
        // `UTF8StringEncoding`, which keeps it.
        std::optional<std::u16string> expected;
    };
    // clang-format off
    const Row rows[] = {
        {"empty", ""sv, u""},
        {"UTF-8 mark", "\xEF\xBB\xBF" "a\xC3\xA9"sv, u"aé"},
        {"UTF-8 mark, invalid rest", "\xEF\xBB\xBF" "caf\xE9"sv, std::nullopt},
        {"UTF-16 BE mark", "\xFE\xFF\0a"sv, u"a"},
        {"UTF-16 LE mark", "\xFF\xFE" "a\0"sv, u"a"},
        {"UTF-16 LE mark, odd rest", "\xFF\xFE" "a"sv, std::nullopt},
        {"UTF-32 LE mark", "\xFF\xFE\0\0" "a\0\0\0"sv, u"a"},
        {"UTF-32 BE mark", "\0\0\xFE\xFF\0\0\0a"sv, u"a"},
        {"valid UTF-8", "a\xC3\xA9"sv, u"aé"},
        {"plain ASCII", "abc"sv, u"abc"},
        {"not UTF-8: Latin 1", "caf\xE9"sv, u"café"},
        {"cut-off UTF-8: Latin 1", "ab\xC3"sv, u"ab\u00C3"},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(decodeStringInDetectedEncoding(row.bytes), row.expected);
    }
}

// Each U+FFFD stands for the longest run of bytes that could still begin a valid sequence. E2 82
// is such a beginning and gives one, but E0 must be followed by A0 to BF, so E0 80 AF breaks after
// its first byte and gives three. The same holds for ED A0 80 and F4 90 80 80, whose second bytes
// are out of range.
TEST(Utf8Replacing, Cases) {
    struct Row {
        const char* name;
        std::string_view bytes;
        std::u16string_view text;
    };
    // clang-format off
    const Row rows[] = {
        {"empty", ""sv, u""},
        {"well-formed", "a\xC3\xA9\xF0\x9F\x98\x80"sv, u"aé\U0001F600"},
        {"cut off at the end", "a\xE2\x82"sv, u"a\uFFFD"},
        {"cut off before a letter", "\xF0\x9F\x98" "b"sv, u"\uFFFDb"},
        {"stray continuation bytes", "\x80\xBF"sv, u"\uFFFD\uFFFD"},
        {"overlong", "\xC0\xAF"sv, u"\uFFFD\uFFFD"},
        {"overlong three bytes", "\xE0\x80\xAF"sv, u"\uFFFD\uFFFD\uFFFD"},
        {"surrogate", "\xED\xA0\x80"sv, u"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80"sv, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"invalid byte", "a\xFF" "b"sv, u"a\uFFFDb"},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(decodeUtf8Replacing(row.bytes), row.text);
        // This shortcut works because no row has a real U+FFFD in its input. A row with the
        // well-formed bytes EF BF BD would be valid and still contain the character.
        EXPECT_EQ(isValidUtf8(row.bytes), row.text.find(u'\uFFFD') == std::u16string_view::npos);
    }
    // The literal is split because `b` is a hex digit: in one piece, the escape `\xD800` would
    // swallow it.
    EXPECT_EQ(encodeUtf8Replacing(u"a\xD800"
                                  "b\xDC00"),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
    EXPECT_EQ(encodeUtf8Replacing(u"aé\U0001F600"), "a\xC3\xA9\xF0\x9F\x98\x80");
    std::string reused = "old content";
    // The overload with an output string replaces the old content instead of appending to it.
    encodeUtf8Replacing(u"x", reused);
    EXPECT_EQ(reused, "x");
}

TEST(Utf8Replacing, AgreesWithTheStrictFormsOnWellFormedText) {
    std::u16string text;
    // The step is one less than 64, so the low six bits go down by one each time (0x00, 0x3F,
    // 0x7E, 0xBD, ...) and the last continuation byte takes every value, without the cost of
    // visiting every code point.
    for (char32_t c = 0; c < 0x110000; c += 0x3F) {
        // Surrogate values would make the text ill-formed, and there the two encoders differ: one
        // writes "?", the other U+FFFD.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        if (c <= 0xFFFF) {
            text += static_cast<char16_t>(c);
        } else {
            // 0xD7C0 is 0xD800 less 0x40, which takes off the 0x10000 offset in the same addition.
            // For U+1F600 the shift gives 0x7D and the high half 0xD83D; the low ten bits are
            // 0x200 and give 0xDE00.
            text += static_cast<char16_t>(0xD7C0 + (c >> 10));
            text += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
        }
    }
    const std::string bytes = encodeUtf8Replacing(text);
    EXPECT_EQ(bytes, encodeString(text, UTF8StringEncoding));
    EXPECT_TRUE(isValidUtf8(bytes));
    EXPECT_EQ(decodeUtf8Replacing(bytes), text);
}

// Long text, so that the vector kernels meet the errors inside their blocks.
TEST(Utf8Replacing, AgreesWithIcuOnLongIllFormedText) {
    // Bytes that break UTF-8 in different ways: continuation bytes without a lead, leads whose
    // sequence stays unfinished, and bytes that well-formed text never holds.
    const char damage[] = {'\x80', '\xBF', '\xC0', '\xC3', '\xE2', '\xED', '\xF0', '\xF4', '\xF5', '\xFF'};
    onEveryKernel([&] {
        // Seeding inside the check gives every kernel the same texts, so a failure under one
        // kernel can be compared with the others and repeated.
        std::mt19937 random(17);
        for (int round = 0; round < 2000; ++round) {
            const std::u16string text = longRandomText(random, true);
            const std::string encoded = encodeUtf8Replacing(text);
            // A failing ASSERT leaves only this lambda, so the remaining kernels still get their
            // turn.
            ASSERT_EQ(encoded, icuEncoded("UTF-8", text, u"\uFFFD"));
            std::string bytes = encoded;
            // Zero changes is a possible draw and keeps well-formed input in the mix. A change may
            // also do no harm, such as C3 A9 becoming C3 BF, so the checks below can't infer
            // validity from `k`.
            for (int k = std::uniform_int_distribution<int>(0, 3)(random); k > 0; --k) {
                bytes[std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(random)] =
                    damage[std::uniform_int_distribution<std::size_t>(0, std::size(damage) - 1)(random)];
            }
            const std::u16string decoded = icuDecoded("UTF-8", bytes);
            ASSERT_EQ(decodeUtf8Replacing(bytes), decoded) << testing::PrintToString(bytes);
            // Bytes are valid exactly when decoding and encoding give them back, because a
            // replaced part returns as EF BF BD and no longer matches. Searching for U+FFFD would
            // not do: the lone surrogates of `text` were encoded as real U+FFFD characters, which
            // are valid.
            ASSERT_EQ(isValidUtf8(bytes), encodeUtf8Replacing(decoded) == bytes);
            // The strict decoder must accept exactly what `isValidUtf8` accepts, and then give the
            // same text as ICU.
            ASSERT_EQ(decodeString(bytes, UTF8StringEncoding),
                      isValidUtf8(bytes) ? std::optional(decoded) : std::nullopt);
        }
    });
}

// The single-byte encodings the library converts itself, on long text both ways. (ICU merges
// some lone surrogates into one substitute; the cases above hold what this library writes.)
TEST(EncodeString, SingleByteEncodingsAgreeWithIcuOnLongText) {
    struct Row {
        StringEncoding encoding;
        const char* icuName;
    } rows[] = {
        {ASCIIStringEncoding, "US-ASCII"},
        {ISOLatin1StringEncoding, "ISO-8859-1"},
    };
    onEveryKernel([&] {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.icuName);
            // Seeded anew for each row, so both encodings are tried on the same texts.
            std::mt19937 random(19);
            for (int round = 0; round < 1000; ++round) {
                const std::u16string text = longRandomText(random, false);
                const std::string bytes = encodeString(text, row.encoding);
                ASSERT_EQ(bytes, icuEncoded(row.icuName, text, u"?")) << testing::PrintToString(text);
                const std::optional<std::u16string> decoded = decodeString(bytes, row.encoding);
                // Must stay an ASSERT, since the next line dereferences the optional.
                ASSERT_TRUE(decoded);
                // The comparison is with ICU's decoding and not with `text`, because characters
                // the encoding could not hold are "?" in `bytes` by now.
                ASSERT_EQ(*decoded, icuDecoded(row.icuName, bytes));
            }
        }
    });
}
