// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "process/child_end_text.h"

#include <cstring>

namespace halvik::server {

// Builds a signal's log text from the C library's abbreviation and description; a null
// abbreviation leaves just the number to print.
std::string signalName(int signal) {
    const char* abbreviation = ::sigabbrev_np(signal);
    if (!abbreviation) return "signal " + std::to_string(signal);
    return std::string("SIG") + abbreviation + " (" + ::sigdescr_np(signal) + ")";
}

}  // namespace halvik::server
