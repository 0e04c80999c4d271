// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The job server's values on the bus: how a D-Bus variant becomes a halvik::script::Value and back.
//
// Kinds D-Bus has map naturally:
//   b -> boolean;  n i x -> integer;  y q u t -> unsigned integer;  d -> real;  s o g -> text;
//   ay -> data;  a{kv} (any basic key) -> dictionary, entries in message order;
//   any other array and any struct -> array;  v -> its content.
// Kinds D-Bus lacks travel as a struct (ov) whose object path /org/halvik/Kind/<name> names the
// kind and whose variant holds the content, as kind_forms.h gives them (Null, Date, URL, Set,
// AttributedText, Dictionary). Any other (ov) struct is an ordinary array of a text and its
// content. D-Bus has no absent value: the Null form stands for it where an argument may be absent.
#pragma once

#include "bus/kind_forms.h"
#include "halvik/script/value.h"

#include <string_view>

namespace sdbus {
class Message;
}

namespace halvik::server {

inline constexpr std::string_view kindPathPrefix = "/org/halvik/Kind/";

// Reads the next complete value of the message (usually one of its variant arguments).
// Throws ValueFormError for a file descriptor or a malformed kind form, sdbus::Error when the
// message ends early.
[[nodiscard]] script::Value readBusValue(sdbus::Message& message);

// Appends `value` as one variant argument in the forms above: integers as x, unsigned as t,
// arrays as av, dictionaries as a{sv} when every key is text, a{xv} when every key is a signed
// integer, else in the Dictionary form. Throws ValueFormError for a descriptor.
void writeBusVariant(sdbus::Message& message, const script::Value& value);

}  // namespace halvik::server
