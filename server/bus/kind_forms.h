// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The kinds of value that neither D-Bus nor JSON have (null on the bus, date, URL, set, attributed
// text, a dictionary with keys of mixed kinds) as a kind name and a content made of kinds they do
// have. The bus carries them as (ov) structs /org/halvik/Kind/<name>, the client's JSON as
// {"$<name in lower camel case>": content}.
//
//   Null            content ignored
//   Date            a number: seconds since 1970-01-01 00:00:00 UTC
//   URL             a text: the absolute URL
//   Set             an array of the members; the first of equal members is kept
//   AttributedText  a dictionary: "string" (text) and "runs" (array), each run a dictionary with
//                   "location" and "length" (whole numbers, UTF-16 code units) and any of "bold",
//                   "italic", "underline", "strikethrough" (booleans), "fontName" (text),
//                   "fontSize" (a finite number, points), "foregroundColor", "backgroundColor" (text
//                   "#rrggbb" or "#rrggbbaa"), "link" (text, an absolute URL)
//   Dictionary      an array of [key, value] pairs
#pragma once

#include "halvik/script/value.h"

#include <stdexcept>
#include <string_view>
#include <utility>

namespace halvik::server {

// A content that does not follow its kind's form, an unknown kind, or a value with no form.
struct ValueFormError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// The value a kind form stands for; throws ValueFormError. A set or dictionary takes its members
// from a content that no other value shares, without copying them.
[[nodiscard]] script::Value valueOfKindForm(std::string_view kind, script::Value content);

// The kind name and content of a null, date, URL, set, attributed text or dictionary value (the
// last in the Dictionary form, whatever its keys). Throws ValueFormError for any other kind.
[[nodiscard]] std::pair<const char*, script::Value> kindFormOf(const script::Value& value);

}  // namespace halvik::server
