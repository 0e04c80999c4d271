// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "test_home.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

namespace halvik::test {
namespace {

class FakeHome : public ::testing::Environment {
public:
    void SetUp() override {
        std::filesystem::create_directories(testHome());  // again after an earlier repetition's TearDown
        setenv("HOME", testHome().c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(testHome()); }
};

// Registered before main runs, so HOME is fake before the first test asks for a folder.
[[maybe_unused]] ::testing::Environment* const fakeHome = ::testing::AddGlobalTestEnvironment(new FakeHome);

}  // namespace

const std::string& testHome() {
    static const std::string home = [] {
        std::string pattern = (std::filesystem::current_path() / "halvik-home-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        return pattern;
    }();
    return home;
}

}  // namespace halvik::test
