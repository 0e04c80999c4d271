// The job server's values on the bus: how a D-Bus variant becomes a halvik::script::Value and back.
//
// Kinds D-Bus has map naturally:
//   b -> boolean;  n i x -> integer;  y q u t -> unsigned integer;  d -> real;  s o g -> text;
//   ay -> data;  a{kv} (any basic key) -> dictionary, entries in message order;
//   any other array and any struct -> array;  v -> its content.
// Kinds D-Bus lacks travel as a struct (ov) whose object path names the kind and whose variant
// holds the content:
//   /org/halvik/Kind/Null            content ignored (send s "")
//   /org/halvik/Kind/Date            d: seconds since 1970-01-01 00:00:00 UTC (any number accepted)
//   /org/halvik/Kind/URL             s: the absolute URL
//   /org/halvik/Kind/Set             an array: the members, the first of equal ones kept
//   /org/halvik/Kind/AttributedText  a{sv}: "string" s and "runs" av, each run an a{sv} with
//                                    "location" and "length" (UTF-16 code units) and any of
//                                    "bold" "italic" "underline" "strikethrough" (b),
//                                    "fontName" (s), "fontSize" (d), "foregroundColor"
//                                    "backgroundColor" (s "#rrggbb" or "#rrggbbaa"), "link" (s)
//   /org/halvik/Kind/Dictionary      a(vv): key, value pairs, for keys of mixed kinds
// Any other (ov) struct is an ordinary array of a text and its content. D-Bus has no absent
// value: the null form stands for it where an argument may be absent.
#pragma once

#include "halvik/script/value.h"

#include <stdexcept>
#include <string_view>

namespace sdbus {
class Message;
}

namespace halvik::server {

inline constexpr std::string_view kindPathPrefix = "/org/halvik/Kind/";

// A value that has no form on the bus or a form that does not follow the rules above; the bus
// adapter answers it with org.freedesktop.DBus.Error.InvalidArgs.
struct BusValueError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// Reads the next complete value of the message (usually one of its variant arguments).
// Throws BusValueError for a file descriptor or a malformed kind form, sdbus::Error when the
// message ends early.
[[nodiscard]] script::Value readBusValue(sdbus::Message& message);

// Appends `value` as one variant argument in the forms above: integers as x, unsigned as t,
// arrays as av, dictionaries as a{sv} when every key is text, a{xv} when every key is a signed
// integer, else in the Dictionary form. Throws BusValueError for a descriptor.
void writeBusVariant(sdbus::Message& message, const script::Value& value);

}  // namespace halvik::server
