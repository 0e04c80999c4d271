// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include <gtest/gtest.h>

#include "halvik/system/bundle.h"

// Checks that bundleIdentifier() falls back to the program's name when none is declared.
TEST(BundleIdentifier, IsTheProgramNameWhenTheProgramGivesNone) {
    EXPECT_EQ(halvik::bundleIdentifier(), u"halvik_bundle_unnamed_tests");
}
