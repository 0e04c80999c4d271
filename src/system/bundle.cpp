// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The bundle identifier, found through a weak reference to the symbol the program may define.
#include "halvik/system/bundle.h"

#include <errno.h>  // program_invocation_short_name

#include "os/system_text.h"

// Null when the program defines no identifier.
extern "C" __attribute__((weak)) const char halvik_bundle_identifier[];

namespace halvik {

std::u16string bundleIdentifier() {
    const char* identifier =
        halvik_bundle_identifier != nullptr ? halvik_bundle_identifier : program_invocation_short_name;
    return detail::textOfSystemBytes(identifier);
}

}  // namespace halvik
