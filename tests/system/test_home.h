// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The fake home folder every test of this binary runs with, so nothing reaches the real one.
#pragma once

#include <string>

namespace halvik::test {

// The absolute path of the fake home folder ($HOME while the tests run). It lies outside
// /tmp, so that temporary-path tests are not answered by the /tmp prefix.
const std::string& testHome();

}  // namespace halvik::test
