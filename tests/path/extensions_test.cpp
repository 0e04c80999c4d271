// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/path/extensions.h"

#include <gtest/gtest.h>

#include <vector>

#include "../text/test_support.h"
#include "halvik/path/file_names.h"

namespace halvik {
namespace {

using testing::traceable;

// Covers the operations that change or judge a path by its extension, and the making of file names
// from free text. Extensions are compared without regard to case, against a single one or a list,
// in which an entry in single quotes stands for a file type instead. Most tests work on text
// alone. The last one needs a real file, which its fixture creates, marks with a type and removes
// again.
TEST(StringByAppendingPathExtensionIfNecessary, AppendsOnlyAnotherExtension) {
    struct Row {
        std::u16string_view path, extension, result;
    } rows[] = {
        {u"song.MP3", u"mp3", u"song.MP3"},
        {u"song", u"mp3", u"song.mp3"},
        {u"song.mp3", u"ogg", u"song.mp3.ogg"},
        {u"song", u"", u"song"},
        {u"song.mp3", u"", u"song.mp3"},
        {u".mp3", u"mp3", u".mp3.mp3"},
        {u"a.STRASSE", u"stra\u00DFe", u"a.STRASSE.stra\u00DFe"},  // folding never joins different lengths
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(traceable(row.path) + " + " + traceable(row.extension));
        EXPECT_EQ(stringByAppendingPathExtensionIfNecessary(row.path, row.extension), row.result);
    }
}

// A path without an extension gets one appended, and an empty new extension just removes the old:
// `a.tar.gz` gives `a.tar`. The name `.profile` counts as having none, so it is kept whole.
TEST(StringByReplacingPathExtensionWith, SwapsTheExtension) {
    EXPECT_EQ(stringByReplacingPathExtensionWith(u"/x/a.txt", u"md"), u"/x/a.md");
    EXPECT_EQ(stringByReplacingPathExtensionWith(u"a", u"md"), u"a.md");
    EXPECT_EQ(stringByReplacingPathExtensionWith(u"a.tar.gz", u""), u"a.tar");
    EXPECT_EQ(stringByReplacingPathExtensionWith(u".profile", u"bak"), u".profile.bak");
}

// Each text is tried with a list in small letters and one in capitals, and the results differ only
// for `a.ogg`, which the second list lacks. A query doesn't hide the name before it, as in
// `b.MP3?x=1`, and a name inside the query matches too, as in `/?q=a.mp3`. The name `.mp3` has no
// extension and fails.
TEST(StringURLMatchingExtensions, FindsThePathOfAUrl) {
    const std::vector<std::u16string> list = {u"mp3", u"ogg"};
    const std::vector<std::u16string> capitals = {u"MP3"};
    struct Row {
        std::u16string_view text;
        bool mp3OrOgg, capitalMp3;
    } rows[] = {
        {u"proto://server/a/b.MP3?x=1", true, true},
        {u"proto://server", false, false},
        {u"proto://server?a.mp3", true, true},  // the tail starts at the "?"
        {u"proto://server/?q=a.mp3", true, true},
        {u"/music/a.ogg", true, false},
        {u"./a.mp3", true, true},
        {u"x", false, false},
        {u"", false, false},
        {u"a.mp3", true, true},
        {u"a.mp3x", false, false},
        {u"http://h/a.wav", false, false},
        {u"proto://server/.mp3", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(traceable(row.text));
        EXPECT_EQ(stringURLMatchingExtensions(row.text, list), row.mp3OrOgg);
        EXPECT_EQ(stringURLMatchingExtensions(row.text, capitals), row.capitalMp3);
        EXPECT_FALSE(stringURLMatchingExtensions(row.text, {}));
    }
}

// The bare text `mp3` is a name without an extension, so it doesn't match even though it equals
// the list entry.
TEST(PathMatchingExtensions, CaseInsensitiveListLookup) {
    const std::vector<std::u16string> list = {u"mp3"};
    EXPECT_TRUE(pathMatchingExtensions(u"a.Mp3", list));
    EXPECT_FALSE(pathMatchingExtensions(u"mp3", list));
    EXPECT_FALSE(pathMatchingExtensions(u"a.mp3", {}));
    EXPECT_FALSE(pathMatchingExtensions(u"", list));
    EXPECT_TRUE(pathMatchingExtensions(u"/x/a.MP3/", list));
}

// The extension ends at a "?", and what is left must be 1 to 15 units long: `abcdefghijklmno` has
// 15 and passes, one more letter fails. A hyphen or a non-ASCII letter rejects the whole extension
// instead of shortening it. The case is kept.
TEST(ValidPathExtension, PlainAsciiExtensionsOnly) {
    struct Row {
        std::u16string_view path, extension;
    } rows[] = {
        {u"a.mp3", u"mp3"},
        {u"a.mp3?x=1", u"mp3"},
        {u"a.tar-gz", u""},
        {u"a", u""},
        {u"", u""},
        {u"a.abcdefghijklmnop", u""},
        {u"a.abcdefghijklmno", u"abcdefghijklmno"},
        {u"a.?x", u""},
        {u"a.mp\u00E4", u""},
        {u"a.M4V", u"M4V"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(traceable(row.path));
        EXPECT_EQ(validPathExtension(row.path), row.extension);
    }
}

// Separators inside the text become ":", while those at the ends go, as do dots there; a leading
// "~" becomes "-". Letters and their combining marks are composed. The limit of 255 units comes
// last: a dot, 254 letters and `./` make 257 units, but trimming leaves 254 and nothing is cut.
TEST(StringByCreatingFilename, MakesAUsableName) {
    struct Row {
        std::u16string text, name;
    } rows[] = {
        {u"", u""},
        {u"///", u""},
        {u"...", u""},
        {u"a.b.", u"a.b"},
        {u"/a/b/", u"a:b"},
        {u"~/notes.txt", u"-:notes.txt"},
        {u"..hidden.", u"hidden"},
        {u"a:b/c", u"a:b:c"},
        {u"Cafe\u0301", u"Caf\u00E9"},
        {std::u16string(300, u'x'), std::u16string(255, u'x')},
        {std::u16string(254, u'x') + u"..", std::u16string(254, u'x')},
        {std::u16string(255, u'x') + u".b", std::u16string(255, u'x')},
        {u"." + std::u16string(254, u'x') + u"./", std::u16string(254, u'x')},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(traceable(row.text.substr(0, 40)));
        EXPECT_EQ(stringByCreatingFilename(row.text), row.name);
    }
    // These are 256 units, so the cut drops the `y` and leaves its dot as the last unit.
    std::u16string longWithDotAt255 = std::u16string(254, u'x') + u".y";
    EXPECT_EQ(stringByCreatingFilename(longWithDotAt255), std::u16string(254, u'x') + u".");  // no trim after the cut
}

}  // namespace
}  // namespace halvik

#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "halvik/path/file_type.h"

namespace halvik {
namespace {

// A file in the build folder, which lives on a file system that keeps user attributes when the
// machine allows them at all.
class TypedFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time in one folder from
        // sharing, and deleting, each other's file.
        path_ = "path_extensions_typed_file_" + std::to_string(getpid()) + ".bin";
        // The temporary stream closes at the end of the statement, so the file exists with its
        // content before the type is set.
        std::ofstream(path_) << "data";
        // The result is stored and not asserted, because a file system without user attributes is
        // no failure of the code under test.
        typed_ = setHFSTypeOfFile(u16(path_), "MPG3");
    }
    // Runs after a skipped test as well, so the file doesn't stay behind.
    void TearDown() override { std::remove(path_.c_str()); }
    // Widens each byte to one unit, which is right only for ASCII text such as the path above.
    static std::u16string u16(const std::string& text) { return {text.begin(), text.end()}; }

    std::string path_;
    bool typed_ = false;
};

// The checks that need no stored type come before the skip, so they run on every machine. The file
// ends in `.bin`, so a match with `byType` can only come from its type. Types, unlike extensions,
// are compared with their case: `'mpg3'` doesn't match `MPG3`.
TEST_F(TypedFile, PathMatchingExtensionsOrTypes) {
    const std::vector<std::u16string> byExtension = {u"bin"};
    const std::vector<std::u16string> byType = {u"mp3", u"'MPG3'"};
    const std::vector<std::u16string> byTypeInOtherCase = {u"'mpg3'"};
    EXPECT_TRUE(pathMatchingExtensionsOrTypes(u16(path_), byExtension));
    EXPECT_FALSE(pathMatchingExtensionsOrTypes(u16(path_), {}));
    EXPECT_FALSE(pathMatchingExtensionsOrTypes(u"", byType));
    EXPECT_FALSE(pathMatchingExtensionsOrTypes(u"/no/such/file.bin", byType));
    // An extension match needs no file; the type is what a missing file cannot supply, as the line
    // before shows.
    EXPECT_TRUE(pathMatchingExtensionsOrTypes(u"/no/such/file.MP3", byType));
    if (!typed_) GTEST_SKIP() << "this file system keeps no user attributes";
    EXPECT_TRUE(pathMatchingExtensionsOrTypes(u16(path_), byType));
    EXPECT_FALSE(pathMatchingExtensionsOrTypes(u16(path_), byTypeInOtherCase));
}

}  // namespace
}  // namespace halvik
