// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/path/file_type.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "temp_dir.h"

using namespace halvik;
namespace fs = std::filesystem;

namespace {

// Checks reading and writing of the four-byte type kept in a file's extended attribute, on real
// files in a temporary folder. The read test stores raw bytes with setxattr and reads them through
// hfsTypeOfFile, so it doesn't rest on setHFSTypeOfFile; the write test uses both together. Both
// skip themselves where the file system answers ENOTSUP. text() widens each byte of a path to one
// code unit, which gives the right text for ASCII paths.
std::u16string text(const fs::path& path) {
    const std::string bytes = path.string();
    return {bytes.begin(), bytes.end()};
}

}  // namespace

TEST(HFSTypeOfFile, ReadsTheFourByteAttribute) {
    const halvik::testing::TempDir folder;
    const fs::path file = folder.path() / "typed";
    std::ofstream(file) << "x";
    if (setxattr(file.c_str(), fileTypeAttribute, "test", 4, 0) != 0 && errno == ENOTSUP)
        GTEST_SKIP() << "the file system of " << file << " keeps no user attributes";
    struct Row {
        const char* name;
        std::string_view stored;  // empty: no attribute
        std::optional<std::u16string> expected;
    };
    // The expected text includes the single quotes. Byte 0x8E is é in Mac OS Roman, so it comes
    // back as one code unit.
    const Row rows[] = {
        {"script", "scpt", u"'scpt'"},
        {"application", "APPL", u"'APPL'"},
        {"space in the code", "TXT ", u"'TXT '"},
        {"Mac OS Roman byte", "ab\x8E!", u"'abé!'"},
        {"no attribute", "", std::nullopt},
        {"three bytes", "abc", std::nullopt},
        {"five bytes", "abcde", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts without the attribute, or "no attribute" would read the value the row
        // before it left.
        removexattr(file.c_str(), fileTypeAttribute);
        if (!row.stored.empty()) {
            ASSERT_EQ(setxattr(file.c_str(), fileTypeAttribute, row.stored.data(), row.stored.size(), 0), 0);
        }
        EXPECT_EQ(hfsTypeOfFile(text(file)), row.expected);
    }
}

TEST(HFSTypeOfFile, MissingFileHasNone) {
    const halvik::testing::TempDir folder;
    EXPECT_EQ(hfsTypeOfFile(text(folder.path() / "missing")), std::nullopt);
    EXPECT_EQ(hfsTypeOfFile(u""), std::nullopt);
}

TEST(SetHFSTypeOfFile, Cases) {
    const halvik::testing::TempDir folder;
    const fs::path file = folder.path() / "to-type";
    std::ofstream(file) << "x";
    if (!setHFSTypeOfFile(text(file), "APPL") && errno == ENOTSUP)
        GTEST_SKIP() << "the file system of " << file << " keeps no user attributes";
    EXPECT_EQ(hfsTypeOfFile(text(file)), u"'APPL'");
    EXPECT_TRUE(setHFSTypeOfFile(text(file), "scpt"));
    EXPECT_EQ(hfsTypeOfFile(text(file)), u"'scpt'");
    EXPECT_FALSE(setHFSTypeOfFile(text(file), "abc"));
    EXPECT_FALSE(setHFSTypeOfFile(text(file), "abcde"));
    // The rejected values of three and five bytes must leave the stored type as it was.
    EXPECT_EQ(hfsTypeOfFile(text(file)), u"'scpt'");
    EXPECT_FALSE(setHFSTypeOfFile(text(folder.path() / "missing"), "APPL"));
    // Cut at the NUL, this path would name the existing file, so success here would mean the rest
    // was silently dropped.
    EXPECT_FALSE(setHFSTypeOfFile(text(file) + std::u16string(1, u'\0') + u"x", "APPL"));
}
