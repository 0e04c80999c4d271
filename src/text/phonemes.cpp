// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/text/phonemes.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "halvik/types.h"
#include "halvik/unicode/case_mapping.h"

namespace halvik {
namespace {

struct Rewrite {
    std::u16string_view from;
    std::u16string_view to;
};

// Signs and digits with the German words that replace them. No word contains a sign or a digit,
// so one pass replaces each occurrence exactly once.
constexpr std::array<Rewrite, 16> spelledSymbols{{
    {u"+", u" plus "},
    {u"%", u" prozent "},
    {u"&", u" und "},
    {u"<", u" kleiner "},
    {u">", u" größer "},
    {u"=", u" gleich "},
    {u"0", u" null "},
    {u"1", u" eins "},
    {u"2", u" zwei "},
    {u"3", u" drei "},
    {u"4", u" vier "},
    {u"5", u" fünf "},
    {u"6", u" sechs "},
    {u"7", u" sieben "},
    {u"8", u" acht "},
    {u"9", u" neun "},
}};

// German letter groups and the English letter groups that sound like them, in the order in which
// they are tried at each position: a longer group comes before the groups it begins with.
constexpr std::array<Rewrite, 85> phonemes{{
    {u"klein", u"CLYEN"},   {u"liest", u"LEAST"},   {u"iehen", u"EE HEN"},  {u"geschickt", u"GAY SHICKT"},
    {u"aber", u"UHBER"},    {u"war", u"VAR"},       {u"wurde", u"VOORDAY"}, {u"für", u"FYR"},
    {u"auf", u"OWF"},       {u"des", u"DESS"},      {u"dies", u"DEES"},     {u"sind", u"SYND"},
    {u"dem", u"DAME"},      {u"ich", u"EEHSH"},     {u"man", u"MUN"},       {u"kann", u"KUN"},
    {u"vor", u"FORE"},      {u"gegen", u"GAYGAYN"}, {u"vom", u"FOM"},       {u"hatte", u"HA TAY"},
    {u"hallo", u"HAR LOW"}, {u"habe", u"HARBAY"},   {u"geht", u"GATE"},     {u"es", u"ESS"},
    {u"der", u"DARE"},      {u"er", u"AIR"},        {u"ieh", u"EE"},        {u"ehen", u"AY HEN"},
    {u"kein", u"KYEN"},     {u"ihr", u"EER"},       {u"eine", u"EY NEH"},   {u"ein", u"EYEN"},
    {u"von", u"FONNE"},     {u"an", u"ARN"},        {u"bei", u"BYE"},       {u"uns", u"OONS"},
    {u"heute", u"HOI TE"},  {u"gehe", u"GAY UH"},   {u"als", u"ARLLS"},     {u"frage", u"FRAH GU"},
    {u"komme", u"COMMAY"},  {u"mit", u"MID"},       {u"nein", u"NEIHNN"},   {u"zu", u"SOO"},
    {u"wird", u"WEERT"},    {u"den", u"DAIN"},      {u"über", u"UIBARE"},   {u" ge", u" GAY"},
    {u"eu", u"OI"},         {u"au", u"OW"},         {u"äu", u"OI"},         {u"sch", u"SH"},
    {u"ch", u"CK"},         {u"ä", u"AI"},          {u"ö", u"O"},           {u"ü", u"OO"},
    {u"ß", u"S"},           {u"tie", u"TSYE"},      {u"tio", u"TYSO"},      {u"tia", u"TYSA"},
    {u"ent", u"ANNT"},      {u"aa", u"U"},          {u"ee", u"AI"},         {u"lio", u"LYO"},
    {u"lia", u"LYA"},       {u"qu", u"QU"},         {u"vie", u"FEE"},       {u"vi", u"VEE"},
    {u"va", u"VAU"},        {u"das", u"DAS"},       {u"nen", u"NEN"},       {u"ahn", u"AHN"},
    {u"ga", u"GU"},         {u"ie", u"EE"},         {u"ei", u"IGH"},        {u"ai", u"IGH"},
    {u"ey", u"EY"},         {u"a", u"U"},           {u"e", u"AI"},          {u"i", u"EA"},
    {u"j", u"Y"},           {u"u", u"OO"},          {u"v", u"F"},           {u"x", u"KS"},
    {u"z", u"TS"},
}};

// Every group and sign is made of Latin-1 code units.
constexpr std::size_t dispatchLimit = 0x100;

constexpr bool noGroupMoreThanDoubles() {
    for (const Rewrite& phoneme : phonemes)
        if (phoneme.to.size() > 2 * phoneme.from.size()) return false;
    return true;
}
static_assert(noGroupMoreThanDoubles(), "the rewrite reserves twice the text for its result");

// How many different code units the groups are made of.
constexpr std::size_t distinctGroupCodeUnits() {
    std::array<bool, dispatchLimit> used{};
    std::size_t count = 0;
    for (const Rewrite& phoneme : phonemes)
        for (unichar c : phoneme.from)
            if (!used[c]) {
                used[c] = true;
                ++count;
            }
    return count;
}

// The groups as a trie over the few code units they use. Walking it along the text passes every
// group that matches at a position; the one first in table order is the one to replace.
class PhonemeTrie {
public:
    PhonemeTrie() {
        for (const Rewrite& phoneme : phonemes)
            for (unichar c : phoneme.from)
                if (symbols_[c] == 0) symbols_[c] = ++symbolCount_;
        nodes_.emplace_back();
        for (uint8_t k = 0; k < phonemes.size(); ++k) {
            std::size_t node = 0;
            for (unichar c : phonemes[k].from) {
                if (nodes_[node].children[symbols_[c]] == 0) {
                    nodes_[node].children[symbols_[c]] = static_cast<uint16_t>(nodes_.size());
                    nodes_.emplace_back();
                }
                node = nodes_[node].children[symbols_[c]];
            }
            nodes_[node].entry = k;
        }
    }

    // The first entry in table order that matches `text` at `at`, or null.
    [[nodiscard]] const Rewrite* match(std::u16string_view text, std::size_t at) const {
        uint8_t best = noEntry;
        std::size_t node = 0;
        for (std::size_t k = at; k < text.size() && text[k] < dispatchLimit; ++k) {
            const uint8_t symbol = symbols_[text[k]];
            if (symbol == 0) break;
            node = nodes_[node].children[symbol];
            if (node == 0) break;
            best = std::min(best, nodes_[node].entry);
        }
        return best == noEntry ? nullptr : &phonemes[best];
    }

private:
    static constexpr uint8_t noEntry = 0xFF;
    static constexpr std::size_t maxSymbols = distinctGroupCodeUnits() + 1;  // slot 0: no code unit

    struct Node {
        std::array<uint16_t, maxSymbols> children{};  // 0: no child (the root is never a child)
        uint8_t entry = noEntry;
    };

    std::array<uint8_t, dispatchLimit> symbols_{};  // 0: in no group
    uint8_t symbolCount_ = 0;
    std::vector<Node> nodes_;
};

const PhonemeTrie& phonemeTrie() {
    static const PhonemeTrie trie;
    return trie;
}

const std::array<std::u16string_view, dispatchLimit>& spelledSymbolTable() {
    static const std::array<std::u16string_view, dispatchLimit> table = [] {
        std::array<std::u16string_view, dispatchLimit> symbols{};
        for (const Rewrite& symbol : spelledSymbols) symbols[symbol.from.front()] = symbol.to;
        return symbols;
    }();
    return table;
}

// `text` with every sign and digit replaced by its word; `text` itself when it holds none.
std::u16string withSymbolsSpelledOut(std::u16string text) {
    const auto& words = spelledSymbolTable();
    std::size_t spelledSize = 0;
    for (unichar c : text) spelledSize += (c < dispatchLimit && !words[c].empty()) ? words[c].size() : 1;
    if (spelledSize == text.size()) return text;
    std::u16string out;
    out.reserve(spelledSize);
    for (unichar c : text) {
        if (c < dispatchLimit && !words[c].empty()) {
            out += words[c];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::u16string stringByConvertingGermanToEnglishPhonemes(std::u16string_view text) {
    const std::u16string spelled = withSymbolsSpelledOut(lowercaseString(text));
    const PhonemeTrie& trie = phonemeTrie();
    std::u16string out;
    // No group is replaced by more than twice its length.
    out.reserve(2 * spelled.size());
    std::size_t i = 0;
    while (i < spelled.size()) {
        if (const Rewrite* rewrite = trie.match(spelled, i)) {
            out += rewrite->to;
            i += rewrite->from.size();
        } else {
            out += spelled[i++];
        }
    }
    return out;
}

}  // namespace halvik
