/*
 * Passes as soon as script.h compiles and the binary links.
 */
#include "halvik/script/script.h"
#include <gtest/gtest.h>
TEST(Smoke, Builds) { SUCCEED(); }
