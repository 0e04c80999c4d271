// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// What every program of the suite prints for --version, as GNU programs do: its name and the
// project's version, then the copyright holder and the licence.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string_view>

namespace halvik {

// The mail program links vmime, which is under the GNU GPL version 3 or later; a program linked
// with it is a combined work that may only be distributed under those terms. The mail program
// says so, and so does the server that runs it.
inline constexpr std::string_view mailProgramLicenceNote =
    "The mail program agent-mail-message links vmime, which is under the GNU GPL version 3 or\n"
    "later, so that program is distributed under the GNU GPL version 3 or later\n"
    "<https://www.gnu.org/licenses/gpl-3.0.html>.\n";

// Writes the --version text of `program` to standard output, with `licenceNote` (lines ending in
// a line break) after the licence, where something of the program differs from it.
inline void printVersion(std::string_view program, std::string_view licenceNote = {}) {
    constexpr std::string_view version = " " HALVIK_VERSION "\n";
    constexpr std::string_view copyrightAndLicence =
        "Copyright (C) Halvik developers\n"
        "Licensed under the Apache License, Version 2.0 <https://www.apache.org/licenses/LICENSE-2.0>.\n";
    constexpr std::string_view noWarranty = "There is NO WARRANTY, to the extent permitted by law.\n";
    for (std::string_view part : {program, version, copyrightAndLicence, licenceNote, noWarranty})
        if (!part.empty()) std::fwrite(part.data(), 1, part.size(), stdout);  // an empty view may hold no pointer
}

}  // namespace halvik
