#include <gtest/gtest.h>

#include "halvik/system/bundle.h"

TEST(BundleIdentifier, IsTheProgramNameWhenTheProgramGivesNone) {
    EXPECT_EQ(halvik::bundleIdentifier(), u"halvik_bundle_unnamed_tests");
}
