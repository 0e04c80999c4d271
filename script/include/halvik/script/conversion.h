// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Turning job parameters into descriptors: the one conversion every handler parameter passes.
#pragma once

#include "halvik/script/descriptor.h"
#include "halvik/script/value.h"

#include <cstdint>
#include <string>

namespace halvik::script {

// The descriptor of a value:
//   descriptor            -> the descriptor itself (the same object, not a copy)
//   text                  -> text descriptor
//   URL                   -> text descriptor of its absolute string
//   null                  -> null descriptor
//   date                  -> 'ldt ' descriptor of longDateTimeFromDate
//   dictionary            -> record: a number key puts its value's descriptor under the keyword
//                            whose code is the key's intValue; text keys go, in key order, into one
//                            'usrf' list (key, value, key, value, ...) set after all number keys,
//                            so it replaces a number key equal to 'usrf'; other keys are skipped
//   array, set            -> list of the members' descriptors in order
//   number                -> text of its description: integers in decimal, booleans "1" or "0",
//                            reals in their shortest round-trip form ("0.1", "1e+100", "nan", "inf")
//   data                  -> text of its description: "<" hex, a space after every 4 bytes, ">"
//   attributed text       -> text descriptor of its characters (formatting is not carried)
// Members are converted with a work list, so nesting of any depth converts without recursion,
// and in time linear in the number of values.
[[nodiscard]] Descriptor appleEventDescriptor(const Value& value);

// The long date-time of a date: seconds since 1 January 1904, counted in local time as the classic
// Mac clock did: the date's seconds since 2001 (rounded down), plus the 3,061,152,000 seconds from
// 1904 to 2001, plus the local time zone's offset from UTC at that moment (daylight saving
// included). So a descriptor carries the local wall-clock time, not UTC.
[[nodiscard]] int64_t longDateTimeFromDate(Date date);

// The description texts of numbers used above.
[[nodiscard]] std::u16string numberDescription(const Value& number);  // empty when no number
[[nodiscard]] std::u16string dataDescription(const Data& bytes);

}  // namespace halvik::script
