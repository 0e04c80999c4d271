// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "bus/kind_forms.h"

#include "halvik/unicode/encodings.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace halvik::server {

using script::Array;
using script::AttributedRun;
using script::AttributedText;
using script::Color;
using script::Dictionary;
using script::TextAttributes;
using script::Value;

namespace {

const Value* field(const Dictionary& dictionary, std::u16string_view key) { return dictionary.find(Value(key)); }

// Accepts all three number kinds, so a sender may write 5, an unsigned 5 or 5.0 for the same
// thing. An integer beyond 2^53 may be rounded, as a double cannot hold each of them.
std::optional<double> numberOf(const Value& value) {
    if (const auto* n = value.getIf<int64_t>()) return static_cast<double>(*n);
    if (const auto* n = value.getIf<uint64_t>()) return static_cast<double>(*n);
    if (const auto* n = value.getIf<double>()) return *n;
    return std::nullopt;
}

// 5 and 5.0 both give 5; a missing field (null), 5.5 and 4294967296 throw. NaN passes both range
// tests but is unequal to itself in the last one, so it throws too. The checks must come before
// the cast, since converting an out-of-range double to uint32_t is undefined behaviour.
uint32_t codeUnitsOf(const Value* value, const char* what) {
    std::optional<double> number = value ? numberOf(*value) : std::nullopt;
    if (!number || *number < 0 || *number > UINT32_MAX || std::trunc(*number) != *number)
        throw ValueFormError(std::string("an attributed text run needs a whole \"") + what + "\" >= 0");
    return static_cast<uint32_t>(*number);
}

// A missing flag counts as false, but a present value of another kind, such as the number 1,
// throws instead of being converted.
bool flagOf(const Dictionary& run, std::u16string_view key) {
    const Value* value = field(run, key);
    if (!value) return false;
    if (const bool* flag = value->getIf<bool>()) return *flag;
    throw ValueFormError("an attributed text flag must be a boolean");
}

std::optional<std::u16string> textOf(const Dictionary& run, std::u16string_view key) {
    const Value* value = field(run, key);
    if (!value) return std::nullopt;
    if (const auto* text = value->getIf<std::u16string>()) return *text;
    throw ValueFormError("an attributed text font name or link must be a text");
}

// Two hexadecimal digits as a byte; std::nullopt for anything else (no blanks, signs or prefixes).
std::optional<uint8_t> hexByte(std::string_view digits) {
    uint8_t byte = 0;
    // from_chars stops at the first character that is no hexadecimal digit: for "4g" it reads 4
    // and ends after one character, which the test of `end` rejects. The view must hold at least
    // two characters.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + 2, byte, 16);
    if (error != std::errc() || end != digits.data() + 2) return std::nullopt;
    return byte;
}

std::optional<Color> colorOf(const Dictionary& run, std::u16string_view key) {
    std::optional<std::u16string> text = textOf(run, key);
    if (!text) return std::nullopt;
    const std::string hex = encodeUtf8Replacing(*text);
    // Only alpha starts filled, so a six-digit colour is opaque. A text of the wrong length or
    // without '#' leaves the other three empty and ends in the same error as a bad digit.
    std::optional<uint8_t> parts[4] = {std::nullopt, std::nullopt, std::nullopt, uint8_t{255}};
    if ((hex.size() == 7 || hex.size() == 9) && hex[0] == '#') {
        // k visits the digit pairs at 1, 3, 5 and, with alpha, 7, and k / 2 maps them to parts 0
        // to 3: "#ff8000" gives 255, 128, 0 and the preset alpha 255.
        for (size_t k = 1; k < hex.size(); k += 2) parts[k / 2] = hexByte(std::string_view(hex).substr(k, 2));
    }
    if (!parts[0] || !parts[1] || !parts[2] || !parts[3])
        throw ValueFormError("a colour must be \"#rrggbb\" or \"#rrggbbaa\"");
    return Color{*parts[0], *parts[1], *parts[2], *parts[3]};
}

AttributedRun runOf(const Value& value) {
    const auto* run = value.getIf<Dictionary>();
    if (!run) throw ValueFormError("an attributed text run must be a dictionary");
    TextAttributes attributes;
    attributes.bold = flagOf(*run, u"bold");
    attributes.italic = flagOf(*run, u"italic");
    attributes.underline = flagOf(*run, u"underline");
    attributes.strikethrough = flagOf(*run, u"strikethrough");
    attributes.fontName = textOf(*run, u"fontName");
    if (const Value* size = field(*run, u"fontSize")) {
        attributes.fontSize = numberOf(*size);
        if (!attributes.fontSize || !std::isfinite(*attributes.fontSize))
            throw ValueFormError("an attributed text font size must be a finite number");
    }
    attributes.foregroundColor = colorOf(*run, u"foregroundColor");
    attributes.backgroundColor = colorOf(*run, u"backgroundColor");
    attributes.link = textOf(*run, u"link");
    return {{codeUnitsOf(field(*run, u"location"), "location"), codeUnitsOf(field(*run, u"length"), "length")},
            std::move(attributes)};
}

Value attributedTextOf(const Value& content) {
    const auto* form = content.getIf<Dictionary>();
    // Each step passes a null on, so a content that is no dictionary, a missing "string" and a
    // "string" of another kind all meet the one check below. Past that check `form` cannot be
    // null.
    const Value* string = form ? field(*form, u"string") : nullptr;
    const auto* text = string ? string->getIf<std::u16string>() : nullptr;
    if (!text) throw ValueFormError("attributed text needs a \"string\" text");
    AttributedText result{*text, {}};
    if (const Value* runs = field(*form, u"runs")) {
        const auto* list = runs->getIf<Array>();
        if (!list) throw ValueFormError("the \"runs\" of attributed text must be an array");
        for (const Value& run : *list) result.runs.push_back(runOf(run));
    }
    return Value(std::move(result));
}

// [[1, "a"], ["b", 2]] becomes a dictionary of two entries, while a pair with one or three members
// throws. Each array is moved out of its Value, which must not be read again afterwards.
Value dictionaryOf(Value content) {
    std::optional<Array> pairs = std::move(content).takeArray();
    if (!pairs) throw ValueFormError("a dictionary form must be an array of key, value pairs");
    std::vector<Dictionary::Entry> entries;
    entries.reserve(pairs->size());
    for (Value& pair : *pairs) {
        std::optional<Array> entry = std::move(pair).takeArray();
        if (!entry || entry->size() != 2) throw ValueFormError("a dictionary entry must be a key and a value");
        entries.emplace_back(std::move((*entry)[0]), std::move((*entry)[1]));
    }
    return Value(Dictionary(std::move(entries)));
}

}  // namespace

// Names are matched exactly, so "null" is an unknown kind. The content is moved only in the
// branches that take it over.
Value valueOfKindForm(std::string_view kind, Value content) {
    if (kind == "Null") return Value(script::Null{});
    if (kind == "Date") {
        std::optional<double> seconds = numberOf(content);
        if (!seconds) throw ValueFormError("a date must be a number of seconds since 1970");
        return Value(script::Date::fromUnixTime(*seconds));
    }
    if (kind == "URL") {
        const auto* text = content.getIf<std::u16string>();
        if (!text) throw ValueFormError("a URL must be a text");
        return Value(script::Url{*text});
    }
    if (kind == "Set") {
        std::optional<Array> members = std::move(content).takeArray();
        if (!members) throw ValueFormError("a set must be an array of its members");
        return Value(script::Set(std::move(*members)));
    }
    if (kind == "AttributedText") return attributedTextOf(content);
    if (kind == "Dictionary") return dictionaryOf(std::move(content));
    throw ValueFormError("unknown kind \"" + std::string(kind) + "\"");
}

namespace {

std::u16string colorText(const Color& color) {
    // Room for the nine characters of "#rrggbbaa" and the terminator. Alpha 255 is left out
    // because colorOf supplies it again: 255, 128, 0 gives "#ff8000".
    char hex[10];
    if (color.alpha == 255) std::snprintf(hex, sizeof hex, "#%02x%02x%02x", color.red, color.green, color.blue);
    else std::snprintf(hex, sizeof hex, "#%02x%02x%02x%02x", color.red, color.green, color.blue, color.alpha);
    return decodeUtf8Replacing(hex);
}

Value runForm(const AttributedRun& run) {
    Dictionary form;
    form.set(u"location", run.range.location);
    form.set(u"length", run.range.length);
    const TextAttributes& a = run.attributes;
    // std::pair deduces a pointer for the name, not an array, which lets names of different
    // lengths share one list. False flags are omitted because flagOf reads a missing one as false.
    for (auto [key, flag] : {std::pair{u"bold", a.bold}, std::pair{u"italic", a.italic},
                             std::pair{u"underline", a.underline}, std::pair{u"strikethrough", a.strikethrough}})
        if (flag) form.set(key, true);
    if (a.fontName) form.set(u"fontName", *a.fontName);
    if (a.fontSize) form.set(u"fontSize", *a.fontSize);
    if (a.foregroundColor) form.set(u"foregroundColor", colorText(*a.foregroundColor));
    if (a.backgroundColor) form.set(u"backgroundColor", colorText(*a.backgroundColor));
    if (a.link) form.set(u"link", *a.link);
    return Value(std::move(form));
}

Value attributedForm(const AttributedText& text) {
    Array runs;
    for (const AttributedRun& run : text.runs) runs.push_back(runForm(run));
    Dictionary form;
    form.set(u"string", text.string);
    form.set(u"runs", std::move(runs));
    return Value(std::move(form));
}

// A D-Bus dictionary has a single key type; as members of an array, keys such as 1 and "b" each
// keep their own kind.
Value dictionaryForm(const Dictionary& dictionary) {
    Array pairs;
    for (const auto& [key, value] : dictionary.entries()) pairs.push_back(Array{key, value});
    return Value(std::move(pairs));
}

}  // namespace

// The names are string literals, so the returned pointer stays valid. Each content must be what
// valueOfKindForm accepts under the same name, so a new kind has to be added to both functions.
std::pair<const char*, Value> kindFormOf(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::null: return {"Null", Value(u"")};
        case Value::Kind::date: return {"Date", Value(value.getIf<script::Date>()->unixTime())};
        case Value::Kind::url: return {"URL", Value(value.getIf<script::Url>()->absoluteString)};
        case Value::Kind::set: return {"Set", Value(value.getIf<script::Set>()->members())};
        case Value::Kind::attributedText: return {"AttributedText", attributedForm(*value.getIf<AttributedText>())};
        case Value::Kind::dictionary: return {"Dictionary", dictionaryForm(*value.getIf<Dictionary>())};
        default: throw ValueFormError("this kind of value has no kind form");
    }
}

}  // namespace halvik::server
