// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Prints the upper-case ASCII folding of a German word through the installed library.
#include <halvik/chars/case_tables.h>
#include <halvik/unicode/case_mapping.h>

#include <cstdio>
#include <string>

int main() {
    std::string folded;
    for (char16_t c : halvik::lowercaseString(u"Grüße")) folded += static_cast<char>(halvik::toUpperAscii(c));
    std::puts(folded.c_str());
    return 0;
}
