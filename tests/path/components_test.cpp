// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/path/components.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../text/test_support.h"

namespace halvik {
namespace {

using testing::traceable;

// Pins down how paths are split, joined, shortened and extended as plain UTF-16 text, mostly with
// tables of input and expected result. A run of separators counts as one, a leading run stands for
// the root, and trailing ones are ignored by most operations. Two tests go further: one compares
// the search for the last component with a simple reference at every offset, the other runs
// appending, reading and deleting an extension in sequence.
TEST(PathComponents, SplitsAtSeparatorRuns) {
    struct Row {
        std::u16string_view path;
        std::vector<std::u16string_view> components;
    } rows[] = {
        {u"", {}},
        {u"/", {u"/"}},
        {u"///", {u"/"}},
        {u"a", {u"a"}},
        {u"/a/b", {u"/", u"a", u"b"}},
        {u"a/b", {u"a", u"b"}},
        {u"/a//b/", {u"/", u"a", u"b", u"/"}},
        {u"a///", {u"a", u"/"}},
        {u"/./..", {u"/", u".", u".."}},
        {u"//a", {u"/", u"a"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(traceable(row.path));
        EXPECT_EQ(pathComponents(row.path), row.components);
    }
}

// Joining can restore these paths because the split keeps the root and a final separator as
// components of their own: `a/b/` becomes `a`, `b`, `/`. Doubled separators are lost in the split,
// so `/a//b/` would come back as `/a/b/`.
TEST(PathComponents, JoinGivesBackPathsWithoutDoubledSeparators) {
    for (std::u16string_view path : {u"", u"/", u"a", u"/a/b", u"a/b/", u"/a/b.c/d/"}) {
        SCOPED_TRACE(traceable(path));
        const std::vector<std::u16string_view> components = pathComponents(path);
        EXPECT_EQ(pathWithComponents(components), path);
    }
    // An empty component is left out and brings no separator with it, or the result would be
    // `a//b`.
    const std::u16string_view withEmpty[] = {u"a", u"", u"b"};
    EXPECT_EQ(pathWithComponents(withEmpty), u"a/b");
}

// A path made only of separators still has a last component, the root `/`; only the empty path has
// none.
TEST(LastPathComponent, IgnoresTrailingSeparators) {
    struct Row {
        std::u16string_view path, last;
    } rows[] = {
        {u"", u""},        {u"/", u"/"},  {u"///", u"/"}, {u"a", u"a"}, {u"/a/b.txt", u"b.txt"},
        {u"/a/b//", u"b"}, {u"/a", u"a"}, {u"a/", u"a"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(traceable(row.path));
        EXPECT_EQ(lastPathComponent(row.path), row.last);
    }
}

// One or two separators at every offset of paths up to five blocks long, against the rule read
// from the end one code unit at a time.
TEST(LastPathComponent, SeparatorsAtEveryOffset) {
    // The reference is kept plain on purpose, one unit at a time, so that it shares no block logic
    // with the function under test.
    const auto expected = [](std::u16string_view path) {
        // Stopping at one unit keeps the root: `///` shrinks to `/` and not to an empty text.
        std::size_t end = path.size();
        while (end > 1 && path[end - 1] == u'/') --end;
        const std::u16string_view trimmed = path.substr(0, end);
        if (trimmed == u"/") return trimmed;
        std::size_t start = trimmed.size();
        while (start > 0 && trimmed[start - 1] != u'/') --start;
        return trimmed.substr(start);
    };
    for (std::size_t length = 0; length <= 40; ++length) {
        for (std::size_t at = 0; at <= length; ++at) {
            // The second separator goes to the front, halfway to the first, or nowhere: `length`
            // is never below `at`, so the check below skips it and leaves one separator. With
            // length 3 and `at` 2 the paths are `/nn/n`, `n/n/n` and `nn/n`.
            for (const std::size_t second : {std::size_t{0}, at / 2, length}) {
                std::u16string path(length, u'n');
                path.insert(at, 1, u'/');
                if (second < at) path.insert(second, 1, u'/');
                SCOPED_TRACE(traceable(path));
                // ASSERT stops at the first mismatch; with 2,583 combinations, one fault could
                // otherwise flood the output.
                ASSERT_EQ(lastPathComponent(path), expected(path));
            }
        }
    }
}

// Trailing separators go first, then the last dot of the last component counts, unless it is the
// first unit of the name. So `.profile` has no extension, but `..profile` has `profile`, since its
// last dot comes second. Dots in folder names don't count, and a query is not cut off: `a.b?c=d`
// gives `b?c=d`.
TEST(PathExtension, FollowsLastDotOfLastComponent) {
    struct Row {
        std::u16string_view path, extension;
    } rows[] = {
        {u"", u""},
        {u"a", u""},
        {u".", u""},
        {u"..", u""},
        {u"a.", u""},
        {u"a.mp3", u"mp3"},
        {u"a.tar.gz", u"gz"},
        {u"/x.y/a", u""},
        {u"/x/a.B/", u"B"},
        {u".profile", u""},
        {u"/home/.profile", u""},
        {u"..profile", u"profile"},
        {u"/", u""},
        {u"a.b?c=d", u"b?c=d"},
        // longer than a block of the vector search, with the dot near either end
        {u"/media/12-3/clip.mp4?ref=home&pos=2", u"mp4?ref=home&pos=2"},
        {u"/videos.2024/clip.final.movie//", u"movie"},
        {u"/long.folder.name/with/no-extension-here", u""},
        {u"/a/b/c/d/.hidden-file-name", u""},
        {u".abcdefghijklmnopqrstuvwxyz", u""},
        {u"a.bcdefghijklmnopqrstuvwxyz", u"bcdefghijklmnopqrstuvwxyz"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(traceable(row.path));
        EXPECT_EQ(pathExtension(row.path), row.extension);
    }
}

// The separators before the name go with it, as `/a//b` gives `/a`, except where they are the
// root: `/a` gives `/`. A relative name alone leaves nothing.
TEST(StringByDeletingLastPathComponent, KeepsRoot) {
    struct Row {
        std::u16string_view path, directory;
    } rows[] = {
        {u"", u""},       {u"/", u"/"},      {u"a", u""},       {u"/a", u"/"},    {u"//a", u"/"},
        {u"/a/b", u"/a"}, {u"/a/b/", u"/a"}, {u"/a//b", u"/a"}, {u"a/b.c", u"a"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(traceable(row.path));
        EXPECT_EQ(stringByDeletingLastPathComponent(row.path), row.directory);
    }
}

// A dot with nothing after it is no extension, so `a.` stays whole, and `b..txt` loses only its
// last dot and what follows. Trailing separators are dropped along the way: `dir.d/` gives `dir`.
TEST(StringByDeletingPathExtension, RemovesExtensionAndItsDot) {
    struct Row {
        std::u16string_view path, stem;
    } rows[] = {
        {u"", u""},     {u"/", u"/"},        {u"/a/b.txt", u"/a/b"}, {u"b..txt", u"b."}, {u".profile", u".profile"},
        {u"a.", u"a."}, {u"dir.d/", u"dir"}, {u"x.y/z", u"x.y/z"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(traceable(row.path));
        EXPECT_EQ(stringByDeletingPathExtension(row.path), row.stem);
    }
}

// Differs from `stringByDeletingLastPathComponent` when the path ends in a separator: `/a/b/`
// gives `/a/b` here and `/a` there. Only one separator goes, so `/a//` keeps one, and the root
// becomes empty.
TEST(StringByDeletingFileComponent, DropsOneFinalSeparatorOrTheName) {
    struct Row {
        std::u16string_view path, directory;
    } rows[] = {
        {u"", u""}, {u"/", u""}, {u"/a/b/", u"/a/b"}, {u"/a/b/c.txt", u"/a/b"}, {u"a", u""}, {u"/a//", u"/a/"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(traceable(row.path));
        EXPECT_EQ(stringByDeletingFileComponent(row.path), row.directory);
    }
}

// Separators are reduced to one at the joint and dropped at the end, so `/a` and `/b//` give
// `/a/b`. An empty path adds no separator, which keeps a relative component relative: the result
// is `b`, not `/b`.
TEST(StringByAppendingPathComponent, JoinsWithOneSeparator) {
    struct Row {
        std::u16string_view path, component, joined;
    } rows[] = {
        {u"/a", u"b", u"/a/b"},    {u"/a/", u"b", u"/a/b"}, {u"/", u"b", u"/b"},
        {u"", u"b", u"b"},         {u"", u"/b/", u"/b"},    {u"/a", u"", u"/a"},
        {u"/a", u"/b//", u"/a/b"}, {u"a//", u"//", u"a"},   {u"", u"", u""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(traceable(row.path) + " + " + traceable(row.component));
        EXPECT_EQ(stringByAppendingPathComponent(row.path, row.component), row.joined);
    }
}

// The extension needs a name to hang on, so the empty path and the root come back unchanged. A
// trailing separator is dropped first, or `a/` would become `a/.txt`.
TEST(StringByAppendingPathExtension, AddsDotAndExtension) {
    struct Row {
        std::u16string_view path, extension, result;
    } rows[] = {
        {u"a", u"txt", u"a.txt"}, {u"a/", u"txt", u"a.txt"}, {u"a.b", u"c", u"a.b.c"},
        {u"a", u"", u"a"},        {u"", u"txt", u""},        {u"/", u"txt", u"/"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(traceable(row.path) + " . " + traceable(row.extension));
        EXPECT_EQ(stringByAppendingPathExtension(row.path, row.extension), row.result);
    }
}

// Only the extension just added may go: `/x/a.b` becomes `/x/a.b.ogg` and must keep its `.b`. The
// stem of `dir/` has no separator because appending has already dropped it.
TEST(PathExtension, AppendingThenDeletingGivesThePathBack) {
    struct Row {
        std::u16string_view path, stem;
    } rows[] = {{u"a", u"a"}, {u"/x/a.b", u"/x/a.b"}, {u"dir/", u"dir"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(traceable(row.path));
        const std::u16string withExtension = stringByAppendingPathExtension(row.path, u"ogg");
        EXPECT_EQ(pathExtension(withExtension), u"ogg");
        EXPECT_EQ(stringByDeletingPathExtension(withExtension), row.stem);
    }
}

}  // namespace
}  // namespace halvik
