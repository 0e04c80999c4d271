// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/script/script_files.h"

#include "halvik/path/file_type.h"
#include "script_test_support.h"

#include <gtest/gtest.h>

namespace halvik::script {
namespace {

using testing::TempFolder;

// Checks how script files are recognised, read and run. isAppleScriptExtension decides from an
// extension and a type given as strings, isAppleScriptFile decides for a path by its name or the
// type stored with the file, sourceAtPath returns text only for files recognised that way, and
// compileAndExecuteSource runs source with no file at all. The tests that touch the disk work in a
// TempFolder, and the last one also points HOME there for its duration. The helper widens a path
// one char at a time, which is right only for ASCII.
std::u16string u16(const std::filesystem::path& path) {
    const std::string s = path.string();
    return {s.begin(), s.end()};  // the test folders are ASCII
}

TEST(AppleScriptTypes, TypesBeforeExtensions) {
    // Comparing whole vectors fixes the order too: the quoted types first, then the bare
    // extensions.
    EXPECT_EQ(AppleScriptTypes(), (std::vector<std::u16string>{u"'scpt'", u"'osas'", u"'APPL'", u"scpt", u"scptd"}));
}

TEST(IsAppleScriptExtension, ExtensionsIgnoreCaseTypesAreExact) {
    using Text = std::optional<std::u16string_view>;
    struct Row {
        Text extension, type;
        bool expected;
    };
    // Either argument is enough on its own, so "txt" with the type 'APPL' counts as a script. The
    // single quotes belong to a type, and neither form is accepted in the other's place.
    const Row rows[] = {
        {u"SCPT", std::nullopt, true},
        {u"scpt", std::nullopt, true},
        {u"scptd", std::nullopt, true},
        {u"ScptD", u"", true},
        {std::nullopt, u"'osas'", true},
        {std::nullopt, u"'scpt'", true},
        {u"txt", u"'APPL'", true},
        {std::nullopt, u"'OSAS'", false},  // types are compared exactly
        {std::nullopt, u"osas", false},    // the quoted form only
        {u"applescript", std::nullopt, false},
        {u"scp", std::nullopt, false},
        {u"scpts", std::nullopt, false},
        {u"'scpt'", std::nullopt, false},  // an extension is not a type
        {std::nullopt, u"scpt", false},
        {u"", u"", false},
        {std::nullopt, std::nullopt, false},
    };
    for (const auto& row : rows) {
        // Prints a missing argument as "(absent)", so that its row can be told from one with an
        // empty string.
        SCOPED_TRACE(::testing::PrintToString(row.extension ? std::u16string(*row.extension) : u"(absent)") + " " +
                     ::testing::PrintToString(row.type ? std::u16string(*row.type) : u"(absent)"));
        EXPECT_EQ(isAppleScriptExtension(row.extension, row.type), row.expected);
    }
}

TEST(IsAppleScriptFile, ByNameOrByType) {
    TempFolder folder;
    const auto typedText = folder.write("x.txt", "return 1");
    // The type is stored as four bare characters, without the quotes used in the list of types. If
    // it cannot be stored, the rows below mean nothing, so the test stops here.
    ASSERT_TRUE(setHFSTypeOfFile(u16(typedText), "APPL"));
    const auto otherType = folder.write("y.txt", "return 1");
    ASSERT_TRUE(setHFSTypeOfFile(u16(otherType), "TEXT"));
    struct Row {
        std::filesystem::path path;
        bool expected;
    };
    // The files are written while this table is being built, so they exist before the loop asks
    // about them.
    const Row rows[] = {
        {typedText, true},
        {otherType, false},
        {folder.write("plain.txt", "return 1"), false},
        {folder.write("named.SCPT", "return 1"), true},
        {folder.path() / "missing.scpt", true},  // by its name alone
        {folder.path() / "missing.txt", false},
        {folder.path() / "bundle.scptd", true},
        {folder.write("noextension", ""), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path.string());
        EXPECT_EQ(isAppleScriptFile(u16(row.path)), row.expected);
    }
}

TEST(SourceAtPath, SourceOfScriptFilesOnly) {
    TempFolder folder;
    // A bundle is a folder with its source in main.scpt; the last row passes the folder's path and
    // expects that file's text.
    folder.write("tool.scptd/main.scpt", "return 'bundle'");
    const auto compiled = folder.compile("compiled.scpt", "return 1");
    struct Row {
        std::filesystem::path path;
        std::optional<std::u16string> expected;
    };
    // A matching name is not enough: compiled or binary content gives no source. The binary row
    // states its length because its first byte is zero, which would otherwise end the string at
    // once.
    const Row rows[] = {
        {folder.write("a.scpt", "return 'ä'"), u"return 'ä'"},
        {folder.write("a.lua", "return 1"), std::nullopt},  // not a script file by name or type: not read
        {compiled, std::nullopt},                           // precompiled: no source
        {folder.path() / "missing.scpt", std::nullopt},
        {folder.write("binary.scpt", std::string("\0\1\2", 3)), std::nullopt},
        {folder.path() / "tool.scptd", u"return 'bundle'"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path.string());
        EXPECT_EQ(sourceAtPath(u16(row.path)), row.expected);
    }
}

TEST(CompileAndExecuteSource, ResultOrAbsentWithoutALogEntry) {
    TempFolder home;
    const char* previousHome = std::getenv("HOME");
    // The value is copied because the setenv below may invalidate the pointer from getenv.
    // Afterwards the pointer serves only to tell whether HOME was set.
    const std::string savedHome = previousHome ? previousHome : "";
    // Anything logged below the home folder would now land in the temporary one, where the check
    // for Library can see it.
    setenv("HOME", home.path().c_str(), 1);

    EXPECT_EQ(compileAndExecuteSource(std::nullopt), std::nullopt);
    EXPECT_EQ(compileAndExecuteSource(u""), std::nullopt);
    EXPECT_EQ(compileAndExecuteSource(u"return 6 * 7"), Descriptor::integer(42));
    EXPECT_EQ(
        compileAndExecuteSource(u"return {'a', x = 1}"),
        Descriptor::record({{1, Descriptor::text(u"a")},
                            {keyUserFields, Descriptor::list({Descriptor::text(u"x"), Descriptor::integer(1)})}}));
    EXPECT_EQ(compileAndExecuteSource(u"return = 1"), std::nullopt);
    EXPECT_EQ(compileAndExecuteSource(u"error('failed')"), std::nullopt);

    ErrorInfo error;
    EXPECT_EQ(compileAndExecuteSource(u"x = \n = 1", &error), std::nullopt);
    EXPECT_EQ(error.stage, ErrorInfo::Stage::compile);
    EXPECT_EQ(error.line, 2);
    EXPECT_EQ(compileAndExecuteSource(u"\n\nerror('failed')", &error), std::nullopt);
    EXPECT_EQ(error.stage, ErrorInfo::Stage::run);
    EXPECT_EQ(error.message, "script:3: failed");
    EXPECT_EQ(error.line, 3);

    // Compile and run errors are not failures of the operation: nothing was logged.
    EXPECT_FALSE(std::filesystem::exists(home.path() / "Library"));
    // The environment belongs to the whole process, so later tests would otherwise see the
    // temporary folder. Unset and empty are different states, hence the two branches. The checks
    // above are all EXPECT, since a failing ASSERT would return before this point.
    if (previousHome) {
        setenv("HOME", savedHome.c_str(), 1);
    } else {
        unsetenv("HOME");
    }
}

}  // namespace
}  // namespace halvik::script
