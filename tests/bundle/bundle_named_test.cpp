// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "halvik/system/bundle.h"
#include "halvik/system/log.h"

// Gives this test program an identifier, which bundleIdentifier() must return and Log must use to
// name its file under HOME.
HALVIK_BUNDLE_IDENTIFIER("org.halvik.BundleTest");

namespace fs = std::filesystem;

TEST(BundleIdentifier, IsTheNameTheProgramGives) { EXPECT_EQ(halvik::bundleIdentifier(), u"org.halvik.BundleTest"); }

TEST(BundleIdentifier, NamesTheLogFile) {
    // mkdtemp replaces the X's in place, so `home` then holds the real directory name for HOME and
    // the cleanup.
    std::string home = (fs::current_path() / "halvik-bundle-XXXXXX").string();
    ASSERT_NE(mkdtemp(home.data()), nullptr);
    setenv("HOME", home.c_str(), 1);
    halvik::Log("named");
    EXPECT_TRUE(fs::is_regular_file(fs::path(home) / "Library/Logs/org.halvik.BundleTest.log"));
    fs::remove_all(home);
}
