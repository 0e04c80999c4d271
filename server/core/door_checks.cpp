// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "core/door_checks.h"

#include "base/ascii.h"
#include "halvik/chars/utf8.h"

#include <algorithm>
#include <array>
#include <vector>

namespace halvik::server {
namespace {

constexpr std::array<std::u16string_view, 22> luaReservedWords = {
    u"and", u"break", u"do",  u"else", u"elseif", u"end",    u"false",  u"for",  u"function", u"goto",  u"if",
    u"in",  u"local", u"nil", u"not",  u"or",     u"repeat", u"return", u"then", u"true",     u"until", u"while"};

}  // namespace

bool isLuaIdentifier(std::u16string_view name) {
    if (name.empty() || !(ascii::isLetter(name.front()) || name.front() == u'_')) return false;
    const bool wordCharacters =
        std::all_of(name.begin(), name.end(), [](char16_t c) { return ascii::isLetterOrDigit(c) || c == u'_'; });
    return wordCharacters &&
           std::find(luaReservedWords.begin(), luaReservedWords.end(), name) == luaReservedWords.end();
}

uint64_t contentSize(const script::Value& value) {
    uint64_t size = 0;
    // A work list rather than recursion: values may nest as deep as the bus lets them.
    std::vector<const script::Value*> pending{&value};
    while (!pending.empty()) {
        const script::Value& next = *pending.back();
        pending.pop_back();
        if (const auto* text = next.getIf<std::u16string>()) {
            size += utf8Length(*text);
        } else if (const auto* attributed = next.getIf<script::AttributedText>()) {
            size += utf8Length(attributed->string);
        } else if (const auto* url = next.getIf<script::Url>()) {
            size += utf8Length(url->absoluteString);
        } else if (const auto* data = next.getIf<script::Data>()) {
            size += data->size();
        } else if (const auto* array = next.getIf<script::Array>()) {
            for (const script::Value& member : *array) pending.push_back(&member);
        } else if (const auto* set = next.getIf<script::Set>()) {
            for (const script::Value& member : set->members()) pending.push_back(&member);
        } else if (const auto* dictionary = next.getIf<script::Dictionary>()) {
            for (const auto& [key, member] : dictionary->entries()) {
                pending.push_back(&key);
                pending.push_back(&member);
            }
        } else {
            size += 8;
        }
    }
    return size;
}

}  // namespace halvik::server
