// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The program's bundle identifier: a compile-time name that a program gives itself, which names
// its log file.
#pragma once

#include <string>

// Put once, at namespace scope, in one source file of the program:
//     HALVIK_BUNDLE_IDENTIFIER("org.halvik.HalvikAgentServer")
// It defines the exported symbol halvik_bundle_identifier that the library looks up.
#define HALVIK_BUNDLE_IDENTIFIER(identifier) \
    extern "C" __attribute__((visibility("default"), used)) const char halvik_bundle_identifier[] = identifier

namespace halvik {

// The identifier the program named with HALVIK_BUNDLE_IDENTIFIER (read as UTF-8), or, when it
// names none, the program's short name (the last component of the path it was started by).
[[nodiscard]] std::u16string bundleIdentifier();

}  // namespace halvik
