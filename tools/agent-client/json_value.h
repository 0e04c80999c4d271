// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The client's JSON form of job values: JSON's own kinds map naturally (null -> the null object,
// true/false -> boolean, whole numbers -> integer (unsigned above 2^63-1), other numbers -> real,
// strings -> text, arrays -> array, objects -> dictionary with text keys, in their order).
// An object with exactly one member whose name begins with "$" is a kind form (kind_forms.h):
//   {"$date": "2006-03-07T14:05:09Z"}   (or seconds since 1970; an ISO 8601 time needs Z or
//                                        an offset such as +01:00, fractions allowed)
//   {"$url": "https://example.org/"}    {"$set": [1, 2]}    {"$data": "<base64>"}
//   {"$attributedText": {"string": "Hello", "runs": [{"location": 0, "length": 5, "bold": true}]}}
//   {"$dictionary": [[1, "one"], ["two", 2]]}   (keys of any kind)
//   {"$null": null}                              (the same as null)
// A dictionary whose only key begins with "$" must be given in the $dictionary form.
#pragma once

#include "halvik/script/value.h"

#include <string_view>

namespace halvik::client {

// Throws std::invalid_argument with a message for people when the text is no JSON, a kind form
// is malformed, or the text holds U+0000 (a NUL byte, or "\u0000" in a string or key), which
// no bus string can carry.
[[nodiscard]] script::Value valueOfJson(std::string_view json);

}  // namespace halvik::client
