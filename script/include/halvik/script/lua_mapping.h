// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The two-way mapping between descriptors and Lua values that handler parameters and results take.
//
//   descriptor                      Lua value
//   text 'utxt'                     string, UTF-8 (lone surrogates become U+FFFD)
//   null 'null'                     the unique value `null` (a userdata, tostring "null")
//   list 'list'                     sequence table t[1..n]
//   record 'reco'                   table marked as record: a keyword field under its integer
//                                   code (t[0x6E616D65]), each 'usrf' pair spread out as
//                                   t[name] = value (a pair whose name is not text is left out)
//   long date-time 'ldt '           table marked as date with the integer fields year, month, day,
//                                   hour, min, sec: the wall-clock time the seconds since 1904
//                                   count (os.time(t) gives its Unix time in the local zone);
//                                   negative seconds count back in the Gregorian calendar
//                                   (-1 is 1903-12-31 23:59:59, -86400 is 1903-12-31 00:00:00)
//   'comp' 'long' 'shor'            integer
//   'doub' 'sing'                   float
//   'bool' 'true' 'fals'            boolean
//   any other type, events          table marked as descriptor: {type = "abcd", data = bytes}
//
// Back from Lua: strings become text (invalid UTF-8 becomes U+FFFD), integers 'comp', floats
// 'doub', booleans 'bool', `null` and nil the null descriptor, tables marked as date, record or descriptor
// what their mark says; an unmarked table whose keys are exactly 1..n (or which is empty) a list,
// any other unmarked table a record. Record keys: integers 0 to 0xFFFFFFFF become keywords, strings
// become 'usrf' fields; fields come out ordered (keywords by code, then names by bytes). Marks are
// metatables: descriptor.record(t), descriptor.date(t) and descriptor.bytes(type, data) set them
// from a script. So descriptor -> Lua -> descriptor gives back an equal descriptor up to the order
// of record fields and the width of numbers.
//
// Functions, threads, other userdata, tables that contain themselves, keys of other kinds and
// more than 1,000,000 values in one result are errors. Both directions work with a work list, so
// nesting depth is limited only by the Lua stack (about 1,000,000 slots, a clean error beyond).
#pragma once

#include "halvik/script/descriptor.h"

#include <optional>
#include <string>

struct lua_State;

namespace halvik::script {

// Installs the global `null` and the global table `descriptor` (record, date, bytes) in the state.
void openDescriptorLibrary(lua_State* state);

// Pushes the Lua value of a descriptor; false with `error` set (nothing pushed) when it does not
// fit on the Lua stack or memory runs out. The state must have the descriptor library.
bool pushDescriptor(lua_State* state, const Descriptor& descriptor, std::string& error);

// The descriptor of the Lua value at `index`; std::nullopt with `error` set when it cannot be
// converted (see above). Does not change the stack.
[[nodiscard]] std::optional<Descriptor> toDescriptor(lua_State* state, int index, std::string& error);

}  // namespace halvik::script
