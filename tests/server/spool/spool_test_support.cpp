// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "spool_test_support.h"

#include <stdlib.h>

#include <bit>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace halvik::testing {

using namespace script;
using server::MailJob;
using server::ScriptJob;

// The parts of a value, compared as identical() compares values.
static bool sameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

static bool identical(const TextAttributes& a, const TextAttributes& b) {
    // Presence must agree before the bits are read: 12.5 against an absent size stops at the first
    // test, and two absent sizes stop at `!a.fontSize`, so an empty optional is not dereferenced.
    const bool sameFontSize =
        a.fontSize.has_value() == b.fontSize.has_value() && (!a.fontSize || sameBits(*a.fontSize, *b.fontSize));
    return a.bold == b.bold && a.italic == b.italic && a.underline == b.underline &&
           a.strikethrough == b.strikethrough && a.fontName == b.fontName && sameFontSize &&
           a.foregroundColor == b.foregroundColor && a.backgroundColor == b.backgroundColor && a.link == b.link;
}

// Runs are matched by position, so equal text with its formatting split differently is not
// identical: one bold run {0, 5} differs from the bold runs {0, 2} and {2, 3}.
static bool identical(const AttributedText& a, const AttributedText& b) {
    if (a.string != b.string || a.runs.size() != b.runs.size()) return false;
    for (size_t i = 0; i < a.runs.size(); ++i) {
        if (a.runs[i].range != b.runs[i].range || !identical(a.runs[i].attributes, b.runs[i].attributes)) return false;
    }
    return true;
}

static bool identical(const std::vector<Value>& a, const std::vector<Value>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!identical(a[i], b[i])) return false;
    }
    return true;
}

// Entry order counts: the same pairs listed in another order are not identical. Keys are compared
// to the bit as well, since a key may be a container, as in everyKind().
static bool identical(const Dictionary& a, const Dictionary& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto& [keyA, valueA] = a.entries()[i];
        const auto& [keyB, valueB] = b.entries()[i];
        if (!identical(keyA, keyB) || !identical(valueA, valueB)) return false;
    }
    return true;
}

static bool identical(const std::optional<Value>& a, const std::optional<Value>& b) {
    return a.has_value() == b.has_value() && (!a || identical(*a, *b));
}

namespace {

// Text with a trail surrogate alone, a lead surrogate alone at the end, and a pair.
const std::u16string surrogates =
    std::u16string(u"lone ") + char16_t(0xDC01) + u" pair \U0001F600 lead " + char16_t(0xD800);

Value everyKind() {
    // The last run starts at unit 13, the first of the two CJK characters, and its length reaches
    // far past the end of the text. Its only attribute is -0.0, which == could not tell from 0.0.
    const AttributedText attributed{
        u"Hello World, \u4E16\u754C",
        {
            {{0, 5}, {.bold = true, .italic = true, .fontName = u"DejaVu Sans", .fontSize = 12.5}},
            {{6, 5},
             {.underline = true,
              .strikethrough = true,
              .foregroundColor = Color{0x12, 0x34, 0x56, 0xFF},
              .backgroundColor = Color{0xFE, 0xDC, 0xBA, 0x80},
              .link = u"https://example.org/w?q=1"}},
            {{13, std::numeric_limits<uint32_t>::max()}, {.fontSize = -0.0}},
        }};
    // Under "reals", -0.0 and the NaN with payload 0x123 are what needs the bitwise comparison: by
    // == on doubles, 0.0 would pass for the first, and the second would differ even from its own
    // copy.
    return Dictionary({
        {u"null", Null{}},
        {u"flags", Array{true, false}},
        {u"integers", Array{std::numeric_limits<int64_t>::min(), int64_t{-1}, std::numeric_limits<int64_t>::max()}},
        {u"unsigned", std::numeric_limits<uint64_t>::max()},
        {u"reals", Array{-0.0, std::bit_cast<double>(uint64_t{0x7FF8'0000'0000'0123}),
                         -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::denorm_min()}},
        {u"text", surrogates},
        {u"attributed", attributed},
        {u"date", Date{-1.5}},
        {u"url", Url{u"file:///tmp/a%20b"}},
        {u"data", Data{0x00, 0xFF, 0x80, 0x0A}},
        // Equal by value in no two cases: the kinds stay apart.
        {u"set", Set({int64_t{1}, uint64_t{1}, 1.0, true, u"1", Url{u"1"}})},
        {int64_t{7}, u"an integer key"},
        {Array{u"an", u"array"}, u"an array key"},
        {Null{}, Dictionary({{Set({u"deep"}), Array{Array{Array{}}}}})},
    });
}

}  // namespace

// The two mail jobs carry their body once as plain and once as attributed text. The three script
// jobs differ in the optional function: text, absent, and the integer 42.
std::vector<NamedJob> sampleJobs() {
    const AttributedText rich{u"Hi Ann,\nsee the list.",
                              {{{0, 2}, {.bold = true}}, {{12, 4}, {.link = u"https://example.org/list"}}}};
    return {
        {"mail_plain",
         MailJob{u"Greetings from the agent server\n", u"Hello", u"Ann <ann@example.org>, bob@example.org"}},
        {"mail_attributed", MailJob{rich, u"Rich \U0001F600", u"ann@example.org"}},
        {"script_every_kind", ScriptJob{u"/home/ann/hello.lua", everyKind(), Value(u"greet")}},
        {"script_without_function", ScriptJob{u"/home/ann/\u811A\u672C.lua", Array{surrogates, Data{}}, std::nullopt}},
        {"script_function_not_text", ScriptJob{u"/home/ann/x.lua", Null{}, Value(42)}},
    };
}

// Reals and dates are compared by their bits, and attributed text and the containers may hold
// doubles deeper down, so these kinds are taken apart here; the other kinds are left to ==.
bool identical(const Value& a, const Value& b) {
    // Compares the contents of kind T of both, with `same`.
    auto both = [&a, &b]<class T>(std::type_identity<T>, auto same) {
        // The switch picks T from the kind of a, so x is set; y is null when b holds another kind,
        // and a real against a date gives false without reading either.
        const T* x = a.getIf<T>();
        const T* y = b.getIf<T>();
        return x && y && same(*x, *y);
    };
    // An overloaded name cannot be handed over as an argument by itself; inside this generic
    // lambda the overload is chosen once the types of x and y are known.
    auto parts = [](const auto& x, const auto& y) { return identical(x, y); };
    switch (a.kind()) {
        case Value::Kind::real: return both(std::type_identity<double>{}, sameBits);
        case Value::Kind::date:
            return both(std::type_identity<Date>{}, [](const Date& x, const Date& y) {
                return sameBits(x.timeIntervalSinceReferenceDate, y.timeIntervalSinceReferenceDate);
            });
        case Value::Kind::attributedText: return both(std::type_identity<AttributedText>{}, parts);
        case Value::Kind::array: return both(std::type_identity<Array>{}, parts);
        case Value::Kind::set:
            return both(std::type_identity<Set>{},
                        [](const Set& x, const Set& y) { return identical(x.members(), y.members()); });
        case Value::Kind::dictionary: return both(std::type_identity<Dictionary>{}, parts);
        default: return a == b;
    }
}

// The kind of a decides the branch: get_if yields null when b holds the other kind, so a mail job
// against a script job is false.
bool identical(const server::JobRecord& a, const server::JobRecord& b) {
    if (const auto* scriptA = std::get_if<ScriptJob>(&a)) {
        const auto* scriptB = std::get_if<ScriptJob>(&b);
        return scriptB && scriptA->path == scriptB->path && identical(scriptA->param, scriptB->param) &&
               identical(scriptA->function, scriptB->function);
    }
    const auto& mailA = std::get<MailJob>(a);
    const auto* mailB = std::get_if<MailJob>(&b);
    return mailB && identical(mailA.body, mailB->body) && identical(mailA.subject, mailB->subject) &&
           identical(mailA.to, mailB->to);
}

std::string contentOf(const std::filesystem::path& file) {
    // The string gets its full length first, as read() fills existing storage and does not grow
    // it. file_size throws when the file is missing, so that is not mistaken for empty content.
    std::string content(std::filesystem::file_size(file), '\0');
    std::ifstream(file, std::ios::binary).read(content.data(), static_cast<std::streamsize>(content.size()));
    return content;
}

}  // namespace halvik::testing
