// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/path/standardize.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "../text/test_support.h"
#include "halvik/path/relative_path.h"
#include "halvik/path/tilde.h"

namespace halvik {
namespace {

using testing::traceable;

// Checks path clean-up done on the text: splitting into components, dropping the first one,
// expanding and abbreviating a tilde, standardizing, and finding the way from a folder to a path.
// Each table row gives an input and its exact result. The first test treats ~ as an ordinary name;
// the others run in a fixture that sets HOME to a known folder and restores it afterwards, so
// their results don't depend on who runs them.
TEST(StandardizedPath, RemovesDotsAndEmptyComponentsTextually) {
    // Here a .. can remove the root itself: /../a gives a, where stringByStandardizingPath gives
    // /a. Dropping the first component takes the root along with the first name, so /a/b/c leaves
    // b/c and /a leaves nothing.
    struct Row {
        std::u16string_view path;
        std::vector<std::u16string_view> components;
        std::u16string_view standardized, withoutFirst;
    } rows[] = {
        {u"", {}, u"", u""},
        {u"/", {u"/"}, u"/", u""},
        {u"//", {u"/"}, u"/", u""},
        {u".", {}, u"", u""},
        {u"..", {}, u"", u""},
        {u"../a", {u"a"}, u"a", u""},
        {u"/..", {}, u"", u""},
        {u"/../a", {u"a"}, u"a", u""},
        {u"/a/./b//../c/", {u"/", u"a", u"c"}, u"/a/c", u"c"},
        {u"a/b/..", {u"a"}, u"a", u""},
        {u"a/../", {u"/"}, u"", u""},
        {u"/a/b/c", {u"/", u"a", u"b", u"c"}, u"/a/b/c", u"b/c"},
        {u"a/b", {u"a", u"b"}, u"a/b", u"b"},
        {u"/a", {u"/", u"a"}, u"/a", u""},
        {u"./././", {u"/"}, u"", u""},  // the trailing separator is all that is left
        {u"/.../a", {u"/", u"...", u"a"}, u"/.../a", u"a"},
        {u"~/x", {u"~", u"x"}, u"~/x", u"x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(traceable(row.path));
        EXPECT_EQ(standardizedPathComponents(row.path), row.components);
        EXPECT_EQ(standardizedPath(row.path), row.standardized);
        EXPECT_EQ(stringByDeletingFirstPathComponent(row.path), row.withoutFirst);
    }
}

// The environment belongs to the whole process, so a HOME left changed would reach the tests that
// run later.
class HomeFolder : public ::testing::Test {
protected:
    void SetUp() override {
        const char* home = std::getenv("HOME");
        // Copied before setenv, which may invalidate the pointer getenv returned.
        if (home) saved_ = home;
        // The trailing slash must not show in results: ~/x expands to /home/tester/x with a single
        // separator.
        setenv("HOME", "/home/tester/", 1);
    }
    void TearDown() override {
        if (saved_) {
            setenv("HOME", saved_->c_str(), 1);
        } else {
            // A HOME that was unset is removed again, since an empty value is not the same as
            // none.
            unsetenv("HOME");
        }
    }

private:
    std::optional<std::string> saved_;
};

TEST_F(HomeFolder, TildeExpandsAndAbbreviates) {
    // Abbreviation needs a whole component to match, so /home/testers stays as it is although it
    // begins with the home folder's text. A tilde with an unknown user name is left alone.
    struct Row {
        std::u16string_view path, expanded, abbreviated;
    } rows[] = {
        {u"~", u"/home/tester", u"~"},
        {u"~/x", u"/home/tester/x", u"~/x"},
        {u"/home/tester/x", u"/home/tester/x", u"~/x"},
        {u"/home/tester", u"/home/tester", u"~"},
        {u"/home/testers", u"/home/testers", u"/home/testers"},
        {u"a/~", u"a/~", u"a/~"},
        {u"", u"", u""},
        {u"~no-such-user-here/x", u"~no-such-user-here/x", u"~no-such-user-here/x"},
        {u"~root/x", u"/root/x", u"~root/x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(traceable(row.path));
        EXPECT_EQ(stringByExpandingTildeInPath(row.path), row.expanded);
        EXPECT_EQ(stringByAbbreviatingWithTildeInPath(row.path), row.abbreviated);
    }
}

TEST_F(HomeFolder, StringByStandardizingPathResolvesTextually) {
    // The tilde is expanded before dots are resolved, so ~/.. gives /home. A result that would
    // newly begin with a tilde gets ./ in front, as in a/../~x, or it would read as a home folder.
    // In ../a/../../b the second .. cancels a, and the other two stay because nothing precedes
    // them.
    struct Row {
        std::u16string_view path, standardized;
    } rows[] = {
        {u"", u""},
        {u"/", u"/"},
        {u"///", u"/"},
        {u"/a/b/", u"/a/b"},
        {u"/a/./b//../c/", u"/a/c"},
        {u"/../a", u"/a"},
        {u"/..", u"/"},
        {u"../a/../../b", u"../../b"},
        {u"a/..", u""},
        {u"a/../", u""},
        {u".", u""},
        {u"./a", u"a"},
        {u"~/x/../y", u"/home/tester/y"},
        {u"~/..", u"/home"},
        {u"./~/", u"./~"},
        {u"a/../~x", u"./~x"},
        {u"~no-such-user-here/../~", u"./~"},
        {u"~no-such-user-here/../~x/a", u"./~x/a"},
        {u"~no-such-user-here/a/..", u"~no-such-user-here"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(traceable(row.path));
        EXPECT_EQ(stringByStandardizingPath(row.path), row.standardized);
    }
}

TEST_F(HomeFolder, RelativePathToDirectory) {
    // The result climbs once for each directory component past the shared start, then appends the
    // rest of the path. For /a/b/c/f.txt seen from /a/b/x, only x is climbed, giving ../c/f.txt. A
    // relative path shares nothing with /x, whose root counts as a component too, hence ../../a.
    // With nothing to climb the result begins with ./ instead.
    struct Row {
        std::u16string_view path, directory, relative;
    } rows[] = {
        {u"/a/b/c/f.txt", u"/a/b/x", u"../c/f.txt"},
        {u"/a/b/f", u"/a/b", u"./f"},
        {u"/a/b", u"/a/b", u"./"},
        {u"/a", u"/a/b/c", u"../../"},
        {u"/a/b/", u"/a/./b", u"./"},
        {u"a", u"/x", u"../../a"},
        {u"~/docs/f", u"/home/tester", u"./docs/f"},
        {u"/A/f", u"/a", u"../A/f"},
        {u"", u"", u"./"},
        {u"/", u"/", u"./"},
        {u"/x", u"/", u"./x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(traceable(row.path) + " to " + traceable(row.directory));
        EXPECT_EQ(relativePathToDirectory(row.path, row.directory), row.relative);
    }
}

}  // namespace
}  // namespace halvik
