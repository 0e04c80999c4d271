// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The five case and accent tables: built once each, on first use, then published read-only.
#include "halvik/chars/case_tables.h"

#include <unicode/ustring.h>

#include <array>
#include <string_view>

#include "halvik/chars/character_classes.h"

namespace halvik {

std::atomic<const unichar*> lowerCharsTable{nullptr};
std::atomic<const unichar*> upperCharsTable{nullptr};
std::atomic<const unichar*> umlautsCharsTable{nullptr};
std::atomic<const unichar*> lowerUmlautsCharsTable{nullptr};
std::atomic<const unichar*> upperUmlautsCharsTable{nullptr};

namespace {

using Table = std::array<unichar, 0x10000>;

// Accented Latin letters and, position by position, the ASCII letters that replace them.
// Where a letter occurs twice, its first occurrence decides (both name the same letter).
constexpr std::u16string_view umlStr =
    u"ÄǍÀÁÂÃÄÅĀĄĂÆÇĆČĈÐĎÈÉÊËĒĘĚĜĤÌÍÎÏĪĴŁĽĹḾǸÑŃŇÖǑÒÓÔÕÖØŌŐŔŘŚŠŞŜŤŢÜÙÚÛÜŪŮŰŬÝŹŽŻ"
    u"äǎàáâãäåāąăæçćčĉďđèéêëēęěĝĥǐìíîïīĵłľĺḿǹñńňöǒòóôõöøōőŕřśšşŝťţüǔǖǘǚǜùúûüūůűŭýÿžżźß";
constexpr std::u16string_view asciiStr =
    u"AAAAAAAAAAAACCCCDDEEEEEEEGHIIIIIJLLLMNNNNOOOOOOOOOORRSSSSTTUUUUUUUUUYZZZ"
    u"aaaaaaaaaaaaccccddeeeeeeeghiiiiiijlllmnnnnoooooooooorrssssttuuuuuuuuuuuuuuyyzzzs";
static_assert(umlStr.size() == asciiStr.size() && umlStr.size() == 152);

Table identity() {
    Table table;
    for (uint32_t c = 0; c <= 0xFFFF; ++c) table[c] = static_cast<unichar>(c);
    return table;
}

// Maps the members of `letters` through an ICU root-locale case function, keeping a letter
// whose full mapping is not exactly one code unit.
template <typename CaseFunction>
Table caseTable(const CharacterBitmap& letters, CaseFunction convert) {
    Table table = identity();
    for (uint32_t code = 0; code <= 0xFFFF; ++code) {
        const auto c = static_cast<unichar>(code);
        if (!letters.contains(c)) continue;
        UChar mapped[8];
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = convert(mapped, 8, &c, 1, "", &status);
        if (U_SUCCESS(status) && length == 1) table[code] = mapped[0];
    }
    return table;
}

Table umlautTable() {
    Table table = identity();
    for (size_t k = umlStr.size(); k-- > 0;) table[umlStr[k]] = asciiStr[k];
    return table;
}

Table composed(const unichar* outer, const unichar* inner) {
    Table table;
    for (uint32_t c = 0; c <= 0xFFFF; ++c) table[c] = outer[inner[c]];
    return table;
}

// Builds a table once and publishes its address only when every entry is written.
template <typename Build>
const unichar* publishOnce(std::atomic<const unichar*>& published, Build build) {
    static_assert(std::is_same_v<decltype(build()), Table>);
    struct Holder {
        Table table;
        explicit Holder(Build make, std::atomic<const unichar*>& slot) : table(make()) {
            slot.store(table.data(), std::memory_order_release);
        }
    };
    static const Holder holder(build, published);
    return holder.table.data();
}

}  // namespace

const unichar* initLowerCharsTable() {
    return publishOnce(lowerCharsTable, [] { return caseTable(upperCharacterSetRep(), u_strToLower); });
}
const unichar* initUpperCharsTable() {
    return publishOnce(upperCharsTable, [] { return caseTable(lowerCharacterSetRep(), u_strToUpper); });
}
const unichar* initUmlautsCharsTable() {
    return publishOnce(umlautsCharsTable, [] { return umlautTable(); });
}
const unichar* initLowerUmlautsCharsTable() {
    return publishOnce(lowerUmlautsCharsTable, [] { return composed(initLowerCharsTable(), initUmlautsCharsTable()); });
}
const unichar* initUpperUmlautsCharsTable() {
    return publishOnce(upperUmlautsCharsTable, [] { return composed(initUpperCharsTable(), initUmlautsCharsTable()); });
}

}  // namespace halvik
