// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/system/folders.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test_home.h"

using namespace halvik;

namespace {

// Checks how folder paths follow $HOME and which paths count as temporary. Tests change $HOME
// through a scoped override that puts the test home back, so a change does not reach the next
// test. The Desktop, Library and similar folders are computed once per process, so their tests
// expect paths below the test home even while $HOME points elsewhere; the home folder itself
// follows the change.
std::u16string text(const std::string& bytes) { return {bytes.begin(), bytes.end()}; }  // ASCII paths only

// Sets $HOME for the life of the object, then puts the fake home back.
class HomeOverride {
public:
    // Null and "" are different cases: null removes the variable, while "" leaves it set but
    // empty.
    explicit HomeOverride(const char* home) {
        if (home != nullptr) setenv("HOME", home, 1);
        else unsetenv("HOME");
    }
    // This restores the test home and not the value found at construction, so ending an inner
    // override would also undo an outer one.
    ~HomeOverride() { setenv("HOME", test::testHome().c_str(), 1); }
    HomeOverride(const HomeOverride&) = delete;
    HomeOverride& operator=(const HomeOverride&) = delete;
};

}  // namespace

TEST(TemporaryDirectory, IsTmpWithoutSlash) { EXPECT_EQ(temporaryDirectory(), u"/tmp"); }

TEST(HomeDirectory, FollowsHomeAndFallsBackToThePasswordDatabase) {
    const passwd* user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    // Copied at once, because getpwuid returns static storage that a later call may overwrite.
    const std::u16string fromDatabase = text(user->pw_dir);
    struct Row {
        const char* home;
        std::u16string expected;
    };
    const Row rows[] = {
        {"/home/someone", u"/home/someone"},
        {nullptr, fromDatabase},
        {"", fromDatabase},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.home == nullptr ? "unset" : row.home);
        // Made anew for each row, so the test home is back before the next one; the expectation
        // must run while it lives.
        const HomeOverride home(row.home);
        EXPECT_EQ(homeDirectory(), row.expected);
    }
}

TEST(PathInHomeDirectory, JoinsWithOneSlash) {
    struct Row {
        const char* home;
        std::u16string_view name;
        std::u16string_view expected;
    };
    // A slash is neither doubled nor missing: "/home/u/" with "Desktop" keeps just one, "/" with
    // "x" gives "/x" and not "//x", and a trailing slash on the name is dropped.
    const Row rows[] = {
        {"/home/u", u"Desktop", u"/home/u/Desktop"},
        {"/home/u/", u"Desktop", u"/home/u/Desktop"},
        {"/home/u", u"/x", u"/home/u/x"},
        {"/home/u", u"Library/Logs/", u"/home/u/Library/Logs"},
        {"/home/u", u"", u"/home/u"},
        {"/", u"x", u"/x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.home);
        const HomeOverride home(row.home);
        EXPECT_EQ(pathInHomeDirectory(row.name), row.expected);
    }
}

TEST(CachedFolders, ArePathsBelowTheHomeFolder) {
    const std::u16string home = text(test::testHome());
    EXPECT_EQ(desktopDirectory(), home + u"/Desktop");
    EXPECT_EQ(libraryDirectory(), home + u"/Library");
    EXPECT_EQ(preferencesDirectory(), home + u"/Library/Preferences");
    EXPECT_EQ(cachesDirectory(), home + u"/Library/Caches");
    EXPECT_EQ(applicationSupportDirectory(), home + u"/Library/Application Support");
    EXPECT_EQ(pathInLibraryDirectory(u"Logs/x.log"), home + u"/Library/Logs/x.log");
    EXPECT_EQ(pathInCachesDirectory(u"a"), home + u"/Library/Caches/a");
    EXPECT_EQ(pathInApplicationSupportDirectory(u"a/b"), home + u"/Library/Application Support/a/b");
}

TEST(CachedFolders, AreNotRecomputedWhenTheHomeFolderChanges) {
    // Addresses are taken before $HOME changes: equal addresses afterwards show that the same
    // objects are returned, and the later text comparisons show that the old home is still in use.
    const std::u16string* before[] = {&desktopDirectory(), &libraryDirectory(), &preferencesDirectory(),
                                      &cachesDirectory(), &applicationSupportDirectory()};
    const std::u16string home = text(test::testHome());
    const HomeOverride other("/elsewhere");
    EXPECT_EQ(&desktopDirectory(), before[0]);
    EXPECT_EQ(&libraryDirectory(), before[1]);
    EXPECT_EQ(&preferencesDirectory(), before[2]);
    EXPECT_EQ(&cachesDirectory(), before[3]);
    EXPECT_EQ(&applicationSupportDirectory(), before[4]);
    EXPECT_EQ(desktopDirectory(), home + u"/Desktop");
    EXPECT_EQ(pathInLibraryDirectory(u"x"), home + u"/Library/x");
    // The uncached ones follow the change.
    EXPECT_EQ(homeDirectory(), u"/elsewhere");
    EXPECT_EQ(pathInHomeDirectory(u"x"), u"/elsewhere/x");
}

TEST(CachedFolders, FirstUseFromManyThreadsGivesOneObject) {
    std::vector<std::thread> threads;
    // Sized up front so that each thread writes an element of its own, without a lock or a
    // reallocation; the elements are read after the joins.
    std::vector<const std::u16string*> seen(8);
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &applicationSupportDirectory(); });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(std::set<const std::u16string*>(seen.begin(), seen.end()).size(), 1u);
}

TEST(IsTemporaryPath, Cases) {
    // A home outside /tmp, wherever the build tree lies; only its name is used.
    const HomeOverride override("/home/halvik-test-user");
    const std::u16string home = u"/home/halvik-test-user";
    struct Row {
        std::optional<std::u16string> path;
        bool expected;
    };
    // The match is case-sensitive. /tmp works as a bare prefix, so "/tmpx" counts too, whereas an
    // attachment path needs both Library/Mail below the home folder, or below "~", and
    // ".mimeattach" after it.
    const Row rows[] = {
        {u"/tmp", true},
        {u"/tmp/a.txt", true},
        {u"/tmpx", true},
        {u"/TMP/a", false},
        {u"/var/tmp/a", false},
        {u"/private/tmp/a", false},
        {home + u"/Library/Mail/Attachments/ab.mimeattach/f.pdf", true},
        {home + u"/Library/Mail/Attachments/ab.MIMEATTACH/f.pdf", false},
        {home + u"/Library/Mail/f.pdf", false},
        {home + u"/Library/Caches/ab.mimeattach/f.pdf", false},
        {home + u"x/Library/Mail/ab.mimeattach", false},  // a neighbour's folder, not the user's
        {u"/Library/Mail/x.mimeattach", false},           // the system library
        {u"~/Library/Mail/ab.mimeattach/f.pdf", true},    // already abbreviated
        {u"a~/Library/Mail/ab.mimeattach", false},
        {u"", false},
        {std::nullopt, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path ? ::testing::PrintToString(*row.path) : "absent");
        EXPECT_EQ(isTemporaryPath(row.path), row.expected);
    }
}
