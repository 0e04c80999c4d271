// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The five process-wide 65536-entry tables for case and accent folding, and their lookups.
#pragma once

#include <atomic>

#include "halvik/types.h"

namespace halvik {

// Each table maps every code unit value to one code unit, so no table changes a length.
// A builder makes its table on first call (thread-safe, exactly once) and returns entry 0;
// later calls only return the pointer. Tables are immutable and never freed.
//
// lower:        the full root-locale lower-case mapping of an upper-class code unit (Lu, Lt),
//               taken only when it is one code unit ('İ' U+0130 keeps itself); else c.
// upper:        likewise for the lower class (Ll) and upper-casing ('ß' keeps itself); else c.
// umlauts:      the ASCII letter of an accented Latin letter ('Æ' -> 'A', 'ß' -> 's'); else c.
// lowerUmlauts: lower[umlauts[c]];   upperUmlauts: upper[umlauts[c]].
[[nodiscard]] const unichar* initLowerCharsTable();
[[nodiscard]] const unichar* initUpperCharsTable();
[[nodiscard]] const unichar* initUmlautsCharsTable();
[[nodiscard]] const unichar* initLowerUmlautsCharsTable();
[[nodiscard]] const unichar* initUpperUmlautsCharsTable();

// The published tables: null until the builder has run, then entry 0 of the table for the rest
// of the process. Read them with acquire loads, or call the builder, which never returns null.
extern std::atomic<const unichar*> lowerCharsTable;
extern std::atomic<const unichar*> upperCharsTable;
extern std::atomic<const unichar*> umlautsCharsTable;
extern std::atomic<const unichar*> lowerUmlautsCharsTable;
extern std::atomic<const unichar*> upperUmlautsCharsTable;

namespace detail {
// The published table, built on first use; an acquire load is a plain load on common hardware.
[[nodiscard]] inline const unichar* table(std::atomic<const unichar*>& published, const unichar* (*build)()) {
    const unichar* table = published.load(std::memory_order_acquire);
    return table != nullptr ? table : build();
}
}  // namespace detail

// Lookups: one table access each (the table is built on first use).
[[nodiscard]] inline unichar toLower(unichar c) { return detail::table(lowerCharsTable, initLowerCharsTable)[c]; }
[[nodiscard]] inline unichar toUpper(unichar c) { return detail::table(upperCharsTable, initUpperCharsTable)[c]; }
// Not limited to ASCII: 'α' stays 'α'.
[[nodiscard]] inline unichar umlautsToAscii(unichar c) {
    return detail::table(umlautsCharsTable, initUmlautsCharsTable)[c];
}
// 'Ö' -> 'o', 'Α' -> 'α'.
[[nodiscard]] inline unichar umlautsToLowerAscii(unichar c) {
    return detail::table(lowerUmlautsCharsTable, initLowerUmlautsCharsTable)[c];
}
// 'ß' -> 'S', 'α' -> 'Α'.
[[nodiscard]] inline unichar umlautsToUpperAscii(unichar c) {
    return detail::table(upperUmlautsCharsTable, initUpperUmlautsCharsTable)[c];
}

// ASCII-only lookups: the umlaut letter, then anything still above 0x7F becomes a space (0x20).
// 'é' -> 'e', '€' -> ' ', 0x7F -> 0x7F.
[[nodiscard]] inline unichar toAscii(unichar c) {
    const unichar u = umlautsToAscii(c);
    return u <= 0x7F ? u : u' ';
}
// 'Ä' -> 'a'; only 'A'..'Z' change case.
[[nodiscard]] inline unichar toLowerAscii(unichar c) {
    const unichar u = umlautsToAscii(c);
    if (u >= 0x80) return u' ';
    return (u >= u'A' && u <= u'Z') ? static_cast<unichar>(u + 0x20) : u;
}
// 'é' -> 'E', 'ß' -> 'S'; only 'a'..'z' change case.
[[nodiscard]] inline unichar toUpperAscii(unichar c) {
    const unichar u = umlautsToAscii(c);
    if (u >= 0x80) return u' ';
    return (u >= u'a' && u <= u'z') ? static_cast<unichar>(u - 0x20) : u;
}

}  // namespace halvik
