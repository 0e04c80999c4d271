// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/text/string_creation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace halvik {
namespace {

// Checks the conversions between bytes and UTF-16 text, from memory and from files. Decoding is
// strict: bytes that do not fit the encoding give no value, which is distinct from an empty
// string. Encoding is lossy instead and puts a question mark where a character has no counterpart.
// The file tests share a fixture that makes a scratch folder before each test and deletes it
// afterwards, and they also cover detection of the encoding from the content.
TEST(StringWithCString, DecodesStrictly) {
    struct Row {
        std::string_view bytes;
        StringEncoding encoding;
        std::optional<std::u16string> expected;
    };
    // The explicit length 4 keeps the zero bytes. Built from the pointer alone, the view would end
    // at the first one and hold just "a".
    const Row rows[] = {
        {"", UTF8StringEncoding, u""},
        {"caf\xC3\xA9", UTF8StringEncoding, u"caf\u00E9"},
        {"caf\xC3", UTF8StringEncoding, std::nullopt},  // cut off
        {"\xFF\xFE", UTF8StringEncoding, std::nullopt},
        {"caf\xE9", ISOLatin1StringEncoding, u"caf\u00E9"},
        {"\x80", WindowsCP1252StringEncoding, u"\u20AC"},
        {"\x8A", MacOSRomanStringEncoding, u"\u00E4"},
        {std::string_view("a\0b\0", 4), UTF16LittleEndianStringEncoding, u"ab"},
        {"abc", 0x7FFFFFFE, std::nullopt},             // no such encoding
        {"a\x80", ASCIIStringEncoding, std::nullopt},  // ASCII is 7-bit, strictly
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.bytes) + " in " + std::to_string(row.encoding));
        EXPECT_EQ(stringWithCString(row.bytes.data(), static_cast<uint32_t>(row.bytes.size()), row.encoding),
                  row.expected);
    }
    EXPECT_EQ(stringWithCString("ab\0cd", UTF8StringEncoding), u"ab");  // up to the first zero byte
    EXPECT_EQ(stringWithCString("\xFF\xFE", UTF8StringEncoding), std::nullopt);
    EXPECT_EQ(stringWithCString(nullptr, UTF8StringEncoding), std::nullopt);
    // With a count of 3 a null pointer fails, but a count of 0 gives empty text whatever the
    // pointer or the encoding.
    EXPECT_EQ(stringWithCString(nullptr, 3, UTF8StringEncoding), std::nullopt);
    EXPECT_EQ(stringWithCString("abc", 0, UTF8StringEncoding), u"");
    EXPECT_EQ(stringWithCString(nullptr, 0, 0x7FFFFFFE), u"");  // nothing to decode
}

// An unknown encoding yields no bytes, the same result as encoding an empty text, so a caller
// cannot tell the two apart.
TEST(CStringUsingEncoding, LossyWithOneZeroByte) {
    struct Row {
        std::u16string_view text;
        StringEncoding encoding;
        std::string_view bytes;
    };
    const Row rows[] = {
        {u"\u00C4", ASCIIStringEncoding, "?"},
        {u"a\u00E9", UTF8StringEncoding, "a\xC3\xA9"},
        {u"a\u00E9\u20AC", ISOLatin1StringEncoding, "a\xE9?"},
        {u"ab", UTF16LittleEndianStringEncoding, std::string_view("a\0b\0", 4)},
        {u"", UTF8StringEncoding, ""},
        {u"abc", 0x7FFFFFFE, ""},  // no such encoding: no bytes
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.encoding));
        const std::string bytes = cStringUsingEncoding(row.text, row.encoding);
        EXPECT_EQ(bytes, row.bytes);
        // The terminator lies outside size(). It is one byte for UTF-16 too, so it does not form a
        // full two-byte zero unit.
        EXPECT_EQ(bytes.c_str()[bytes.size()], '\0');  // a single terminating zero byte
    }
    EXPECT_EQ(stringWithCharacter(u'\u00E9'), u"\u00E9");
    // The size is compared because a zero unit is real content here, while a comparison with a
    // plain literal would stop at it.
    EXPECT_EQ(stringWithCharacter(u'\0').size(), 1u);
}

class StringWithContentsOfFile : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's folder.
        folder_ = std::filesystem::temp_directory_path() / ("halvik-text-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::filesystem::path write(const std::string& name, std::string_view bytes) {
        const std::filesystem::path path = folder_ / name;
        // The temporary stream closes at the end of this statement, so the bytes are on file
        // before the path is returned. Binary mode keeps line ends unchanged.
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    std::filesystem::path folder_;
};

// Detection tries a byte order mark, then valid UTF-8, then falls back to Latin 1. So "caf\xE9"
// fails when UTF-8 is named but decodes when detected, and a big-endian mark wins over a request
// for little-endian.
TEST_F(StringWithContentsOfFile, ReadsInTheGivenOrTheDetectedEncoding) {
    constexpr StringEncoding detect = 0xFFFFFFFF;
    struct Row {
        // Literals with a letter after "\xFE" are written in two pieces, because 'a' is a hex
        // digit and would be read as part of the escape.
        std::string_view bytes;
        StringEncoding encoding;
        std::optional<std::u16string> expected;
    };
    // clang-format off
    const Row rows[] = {
        {"caf\xC3\xA9", UTF8StringEncoding, u"caf\u00E9"},
        {"caf\xE9", UTF8StringEncoding, std::nullopt},
        {"caf\xE9", ISOLatin1StringEncoding, u"caf\u00E9"},
        {"", UTF8StringEncoding, u""},
        {"caf\xC3\xA9", detect, u"caf\u00E9"},                                  // valid UTF-8
        {"caf\xE9", detect, u"caf\u00E9"},                                      // else Latin 1
        {std::string_view("\xFF\xFE" "a\0b\0", 6), detect, u"ab"},              // byte order mark
        {"\xEF\xBB\xBFx", detect, u"x"},
        // Every top-bit value leaves the choice to the bytes, also one that names an encoding.
        {std::string_view("\xFF\xFE" "a\0b\0", 6), UTF16LittleEndianStringEncoding, u"ab"},
        {std::string_view("\xFE\xFF\0a\0b", 6), UTF16LittleEndianStringEncoding, u"ab"},
        {"caf\xE9", UTF16BigEndianStringEncoding, u"caf\u00E9"},
    };
    // clang-format on
    int file = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.bytes) + " in " + std::to_string(row.encoding));
        const auto path = write("f" + std::to_string(file++), row.bytes);
        EXPECT_EQ(stringWithContentsOfFile(path, row.encoding), row.expected);
    }
}

// No value is returned here, whereas an empty file gives an empty string.
TEST_F(StringWithContentsOfFile, UnreadableGivesNothing) {
    EXPECT_EQ(stringWithContentsOfFile(folder_ / "missing", UTF8StringEncoding), std::nullopt);
    EXPECT_EQ(stringWithContentsOfFile(folder_ / "missing", 0xFFFFFFFF), std::nullopt);
    EXPECT_EQ(stringWithContentsOfFile(folder_, UTF8StringEncoding), std::nullopt);  // a folder
}

}  // namespace
}  // namespace halvik
