// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/script/lua_mapping.h"

#include "halvik/unicode/encodings.h"

#include <lua.hpp>

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_set>
#include <vector>

namespace halvik::script {

namespace {

// Registry keys: the addresses of these objects.
char nullKey, recordMarkKey, dateMarkKey, bytesMarkKey;

// Counted in ReadJob::readOrOpen, lists and records included. A table reached by two paths counts
// each time, so nested sharing cannot multiply into an unbounded result.
constexpr size_t maximumResultValues = 1'000'000;
// 1 January 1970 counted in days from 1 January 1904.
constexpr int64_t daysFrom1904To1970 = 24107;
constexpr int64_t secondsPerDay = 86400;

// Rounds toward negative infinity, where C++ division truncates toward zero: -1 / 86400 is 0, but
// the second before an epoch belongs to day -1. The callers pass a positive divisor.
int64_t floorDivide(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12), and back.
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
    // Years are counted from 1 March, so January and February belong to the year before and a leap
    // day comes last in its year.
    year -= month <= 2;
    const int64_t era = floorDivide(year, 400);
    const int64_t yearOfEra = year - era * 400;
    // Five months from March hold 153 days, which the division spreads over them. January is month
    // 10 of the shifted year: (1530 + 2) / 5 = 306 days after 1 March.
    const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days. For 2000-03-01 the era is 5 and the day of the era 0,
    // so the result is 730485 - 719468 = 11017.
    return era * 146097 + dayOfEra - 719468;
}

struct CivilTime {
    int64_t year, month, day, hour, min, sec;
};

// Undoes the arithmetic of readDate. Second -1 splits into day -1 and second 86399, which comes
// out as 31 December 1903, 23:59:59.
CivilTime civilFromLongDateTime(int64_t secondsSince1904) {
    const int64_t days = floorDivide(secondsSince1904, secondsPerDay);
    const int64_t secondOfDay = secondsSince1904 - days * secondsPerDay;
    const int64_t z = days - daysFrom1904To1970 + 719468;
    const int64_t era = floorDivide(z, 146097);
    const int64_t dayOfEra = z - era * 146097;
    // Takes out the leap days passed so far, so that dividing by 365 gives a year from 0 to 399
    // even on the last day of a leap year.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    // Shifted months 0 to 9 are March to December. 10 and 11 are January and February, for which
    // the year below goes up by one again.
    const int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    return {
        yearOfEra + era * 400 + (month <= 2), month, day, secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60};
}

// Compares the identity of the metatable without running metamethods and leaves the stack as it
// was. A value without a metatable has no mark.
bool hasMark(lua_State* state, int index, const void* markKey) {
    if (!lua_getmetatable(state, index)) return false;
    lua_rawgetp(state, LUA_REGISTRYINDEX, markKey);
    const bool marked = lua_rawequal(state, -1, -2);
    lua_pop(state, 2);
    return marked;
}

// The index must be absolute, because the push below would shift a relative one. Null is a single
// userdata object, so identity is the whole test.
bool isNull(lua_State* state, int index) {
    lua_rawgetp(state, LUA_REGISTRYINDEX, &nullKey);
    const bool same = lua_rawequal(state, index, -1);
    lua_pop(state, 1);
    return same;
}

// Copies instead of casting, so the bytes need no particular alignment. Data of another size is
// refused, and pushLeaf then gives out the raw bytes.
template <class Number>
bool readNumber(const Descriptor& descriptor, Number& number) {
    const auto bytes = descriptor.data();
    if (bytes.size() != sizeof number) return false;
    std::memcpy(&number, bytes.data(), sizeof number);
    return true;
}

// Expects the table being filled on top of the stack and leaves it there.
void setIntegerField(lua_State* state, const char* name, int64_t value) {
    lua_pushinteger(state, value);
    lua_setfield(state, -2, name);
}

// The fields and the mark are those readDate works from, so a date within its year limit that
// passes through a script unchanged comes back as the same second.
void pushDate(lua_State* state, int64_t secondsSince1904) {
    const CivilTime time = civilFromLongDateTime(secondsSince1904);
    lua_createtable(state, 0, 6);
    setIntegerField(state, "year", time.year);
    setIntegerField(state, "month", time.month);
    setIntegerField(state, "day", time.day);
    setIntegerField(state, "hour", time.hour);
    setIntegerField(state, "min", time.min);
    setIntegerField(state, "sec", time.sec);
    lua_rawgetp(state, LUA_REGISTRYINDEX, &dateMarkKey);
    lua_setmetatable(state, -2);
}

// The form for data without a Lua counterpart: the script sees type and bytes as two strings, from
// which readBytes can build a descriptor again.
void pushBytesTable(lua_State* state, const Descriptor& descriptor) {
    lua_createtable(state, 0, 2);
    const std::string type = fourCharString(descriptor.descriptorType());
    lua_pushlstring(state, type.data(), type.size());
    lua_setfield(state, -2, "type");
    const auto bytes = descriptor.data();
    lua_pushlstring(state, reinterpret_cast<const char*>(bytes.data()), bytes.size());
    lua_setfield(state, -2, "data");
    lua_rawgetp(state, LUA_REGISTRYINDEX, &bytesMarkKey);
    lua_setmetatable(state, -2);
}

// Pushes every descriptor that is neither a list nor a record; `scratch` is reused for UTF-8.
void pushLeaf(lua_State* state, const Descriptor& descriptor, std::string& scratch) {
    int64_t integer64 = 0;
    int32_t integer32 = 0;
    int16_t integer16 = 0;
    double real64 = 0;
    float real32 = 0;
    uint8_t flag = 0;
    switch (descriptor.descriptorType()) {
        case typeText:
            encodeUtf8Replacing(*descriptor.stringValue(), scratch);
            lua_pushlstring(state, scratch.data(), scratch.size());
            return;
        // A marker object and not nil: storing nil in a Lua table removes the entry, so a null
        // would vanish from its list or record.
        case typeNull: lua_rawgetp(state, LUA_REGISTRYINDEX, &nullKey); return;
        case typeLongDateTime:
            if (const auto seconds = descriptor.longDateTimeValue()) return pushDate(state, *seconds);
            break;
        case typeSInt64:
            if (readNumber(descriptor, integer64)) return lua_pushinteger(state, integer64);
            break;
        case typeSInt32:
            if (readNumber(descriptor, integer32)) return lua_pushinteger(state, integer32);
            break;
        case typeSInt16:
            if (readNumber(descriptor, integer16)) return lua_pushinteger(state, integer16);
            break;
        case typeIEEE64BitFloatingPoint:
            if (readNumber(descriptor, real64)) return lua_pushnumber(state, real64);
            break;
        case typeIEEE32BitFloatingPoint:
            if (readNumber(descriptor, real32)) return lua_pushnumber(state, static_cast<double>(real32));
            break;
        case typeBoolean:
            if (readNumber(descriptor, flag)) return lua_pushboolean(state, flag != 0);
            break;
        case typeTrue: return lua_pushboolean(state, 1);
        case typeFalse: return lua_pushboolean(state, 0);
        default: break;
    }
    // Reached by types without a case above and by data whose length does not match its type, such
    // as a typeSInt32 of 3 bytes.
    pushBytesTable(state, descriptor);
}

bool isContainer(const Descriptor& descriptor) { return descriptor.isList() || descriptor.isRecord(); }

// Descriptor -> Lua, with a work list of the lists and records being filled.
struct PushJob {
    // The pointer leads into the tree under the root, which must stay alive and unchanged until
    // run returns.
    struct Frame {
        const Descriptor* descriptor;
        int table;                 // stack index of the table being filled
        size_t next = 0;           // next element or field
        size_t nextUserField = 0;  // inside a 'usrf' list: next name position
        lua_Integer position = 0;  // of the element being filled in a list
    };

    const Descriptor* root;
    std::string* error;
    std::vector<Frame> frames;
    std::string scratch;

    // Opens a table for a list or record; false when the stack cannot grow.
    bool open(lua_State* state, const Descriptor& descriptor) {
        // Four slots serve one level: the table itself, a member's key, the table of a date or
        // bytes leaf, and the value being set in that.
        if (!lua_checkstack(state, 4)) {
            *error = "the value is nested too deeply to be given to the script";
            return false;
        }
        if (descriptor.isList()) {
            // The size only tells Lua how much to allocate ahead; a list longer than the cap is
            // still filled completely.
            lua_createtable(state, static_cast<int>(std::min<size_t>(descriptor.elements().size(), 1 << 24)), 0);
        } else {
            lua_createtable(state, 0, static_cast<int>(std::min<size_t>(descriptor.fields().size(), 1 << 24)));
            // Without the mark, a record that is empty or whose keywords happen to be 1..n would
            // be read back as a list.
            lua_rawgetp(state, LUA_REGISTRYINDEX, &recordMarkKey);
            lua_setmetatable(state, -2);
        }
        frames.push_back({&descriptor, lua_gettop(state)});
        return true;
    }

    // Pushes the key (for records) and returns the next member to push, or nullptr at the end.
    const Descriptor* nextMember(lua_State* state, Frame& frame) {
        if (frame.descriptor->isList()) {
            const auto elements = frame.descriptor->elements();
            if (frame.next == elements.size()) return nullptr;
            // Lua lists start at 1, so the raised counter is the element's position in Lua and,
            // less one, its index in the descriptor.
            frame.position = static_cast<lua_Integer>(++frame.next);
            return &elements[frame.next - 1];
        }
        const auto fields = frame.descriptor->fields();
        while (frame.next < fields.size()) {
            const auto& [keyword, value] = fields[frame.next];
            // User fields are flattened into the record's own table: a 'usrf' list ["a", 1, "b",
            // 2] becomes the string keys a and b. A 'usrf' value that is not a list keeps its
            // integer key.
            if (keyword == keyUserFields && value.isList()) {
                const auto userFields = value.elements();
                // A step needs both a name and a value, so an odd last element is dropped. A pair
                // whose name has no string value is passed over.
                while (frame.nextUserField + 1 < userFields.size()) {
                    const Descriptor& name = userFields[frame.nextUserField];
                    const Descriptor& member = userFields[frame.nextUserField + 1];
                    // Advanced before the return, because the next call resumes at this position
                    // while frame.next still points at the 'usrf' field.
                    frame.nextUserField += 2;
                    if (const auto text = name.stringValue()) {
                        encodeUtf8Replacing(*text, scratch);
                        lua_pushlstring(state, scratch.data(), scratch.size());
                        return &member;
                    }
                }
                ++frame.next;
                continue;
            }
            ++frame.next;
            // Other keywords stay integers, the form that ReadJob::nextMember turns back into a
            // keyword.
            lua_pushinteger(state, keyword);
            return &value;
        }
        return nullptr;
    }

    // Stores the value on top into the innermost open table.
    void place(lua_State* state) {
        // The stores are raw and run no metamethods. A list takes the position from its frame; a
        // record finds the key just below the value.
        const Frame& parent = frames.back();
        if (parent.descriptor->isList()) {
            lua_rawseti(state, parent.table, parent.position);
        } else {
            lua_rawset(state, parent.table);
        }
    }

    // Walks the tree depth first. A leaf is stored at once, a nested table only when its frame
    // ends, so its key waits below it on the stack. On success just the converted root is left.
    bool run(lua_State* state) {
        if (!isContainer(*root)) {
            pushLeaf(state, *root, scratch);
            return true;
        }
        if (!open(state, *root)) return false;
        while (true) {
            const Descriptor* member = nextMember(state, frames.back());
            if (member) {
                if (!isContainer(*member)) {
                    pushLeaf(state, *member, scratch);
                    place(state);
                } else if (!open(state, *member)) {
                    return false;
                }
                continue;
            }
            // The finished table is now on top. Its frame goes first so that place stores it into
            // the parent; the root has no parent and stays as the result.
            frames.pop_back();
            if (frames.empty()) return true;
            place(state);
        }
    }
};

// Lua -> descriptor, with a work list of the tables being read.
struct ReadJob {
    // One table being read. Each level keeps its own key, so the place for a nested table is still
    // known when that table ends.
    struct Frame {
        int table = 0;
        bool isList = false;
        // Length and next serve lists only. A record's progress is the lua_next key kept on the
        // stack.
        lua_Integer length = 0;
        lua_Integer next = 0;
        // Where the value being read goes, in a record.
        bool keyIsName = false;
        FourCharCode keyword = 0;
        std::string name;
        std::vector<Descriptor> elements;
        std::vector<Descriptor::Field> keywordFields;
        std::vector<std::pair<std::string, Descriptor>> namedFields;
    };

    std::string* error;
    std::optional<Descriptor> result;
    std::vector<Frame> frames;
    // Holds the tables open at the moment, not those seen before: a table may appear twice side by
    // side, but not inside itself.
    std::unordered_set<const void*> onPath;
    size_t count = 0;

    // The message is also the signal: toDescriptor takes a non-empty error as failure.
    bool fail(std::string message) {
        *error = std::move(message);
        return false;
    }

    // True when the table's keys are exactly 1..n (an empty table included).
    static bool isSequence(lua_State* state, int table, lua_Integer& length) {
        // With gaps the raw length may be one of several borders, yet the test holds: for {1, 2,
        // nil, 4} it is either 4 with 3 entries, or 2 with key 4 beyond it, and neither passes.
        length = static_cast<lua_Integer>(lua_rawlen(state, table));
        lua_Integer entries = 0;
        lua_pushnil(state);
        while (lua_next(state, table)) {
            lua_pop(state, 1);
            lua_Integer key = 0;
            if (!lua_isinteger(state, -1) || (key = lua_tointeger(state, -1)) < 1 || key > length) {
                // On an early exit the key is still on the stack, as no further lua_next consumes
                // it.
                lua_pop(state, 1);
                return false;
            }
            ++entries;
        }
        return entries == length;
    }

    // Reads an integer field; a missing one is `fallback` or, without one, an error.
    bool readDateField(lua_State* state, int table, const char* name, std::optional<int64_t> fallback, int64_t limit,
                       int64_t& value) {
        lua_pushstring(state, name);
        lua_rawget(state, table);
        const bool present = !lua_isnil(state, -1);
        int isInteger = 0;
        // A float with an integral value or a numeric string is accepted too, so 3.0 passes and
        // 3.5 does not.
        value = present ? lua_tointegerx(state, -1, &isInteger) : fallback.value_or(0);
        lua_pop(state, 1);
        if (!present && !fallback) return fail(std::string("the date lacks the field ") + name);
        if (present && !isInteger) return fail(std::string("the date field ") + name + " is not an integer");
        if (value < -limit || value > limit) return fail(std::string("the date field ") + name + " is out of range");
        return true;
    }

    // Fields may exceed their usual range and carry over, so hour 25 falls on the next day. The
    // limits keep the sums inside int64_t: 10^12 months are about 8.3 * 10^10 years, or 2.6 *
    // 10^18 seconds.
    bool readDate(lua_State* state, int table, Descriptor& descriptor) {
        int64_t year, month, day, hour, min, sec;
        constexpr int64_t dayLimit = 1'000'000'000'000;
        if (!readDateField(state, table, "year", std::nullopt, 1'000'000'000, year) ||
            !readDateField(state, table, "month", std::nullopt, dayLimit, month) ||
            !readDateField(state, table, "day", std::nullopt, dayLimit, day) ||
            !readDateField(state, table, "hour", 0, dayLimit, hour) ||
            !readDateField(state, table, "min", 0, dayLimit, min) ||
            !readDateField(state, table, "sec", 0, dayLimit, sec)) {
            return false;
        }
        // Brings the month into 1..12, as daysFromCivil needs, and carries whole years: month 14
        // of 2023 becomes month 2 of 2024, month 0 becomes month 12 of the year before. The year
        // goes first because it needs the month as given.
        year += floorDivide(month - 1, 12);
        month -= 12 * floorDivide(month - 1, 12);
        // The day is an offset from the first of the month, so day 0 is the last day of the
        // previous month and 31 April is 1 May.
        const int64_t days = daysFromCivil(year, month, 1) + day - 1 + daysFrom1904To1970;
        descriptor = Descriptor::longDateTime(days * secondsPerDay + hour * 3600 + min * 60 + sec);
        return true;
    }

    bool readBytes(lua_State* state, int table, Descriptor& descriptor) {
        lua_pushliteral(state, "type");
        lua_rawget(state, table);
        lua_pushliteral(state, "data");
        lua_rawget(state, table);
        size_t typeLength = 0, dataLength = 0;
        // The type test comes first because lua_tolstring would accept a number as well. Both
        // strings stay on the stack until the descriptor is made, which keeps the pointers valid.
        const char* type = lua_type(state, -2) == LUA_TSTRING ? lua_tolstring(state, -2, &typeLength) : nullptr;
        const char* data = lua_type(state, -1) == LUA_TSTRING ? lua_tolstring(state, -1, &dataLength) : nullptr;
        if (type && typeLength == 4 && data) {
            descriptor = Descriptor::withBytes(fourCharCode(std::string_view(type, 4)), data, dataLength);
        }
        lua_pop(state, 2);
        return (type && typeLength == 4 && data) ||
               fail("a descriptor table needs a four-character type and a data string");
    }

    // Converts the value on top unless it is a list or record table, for which it opens a frame
    // (and leaves the table on the stack). False on an error.
    bool readOrOpen(lua_State* state, std::optional<Descriptor>& leaf) {
        if (++count > maximumResultValues) return fail("the value holds more than 1000000 values");
        const int top = lua_gettop(state);
        switch (lua_type(state, top)) {
            case LUA_TNIL: leaf = Descriptor::null(); return true;
            case LUA_TBOOLEAN: leaf = Descriptor::boolean(lua_toboolean(state, top)); return true;
            case LUA_TNUMBER:
                leaf = lua_isinteger(state, top) ? Descriptor::integer(lua_tointeger(state, top))
                                                 : Descriptor::real(lua_tonumber(state, top));
                return true;
            case LUA_TSTRING: {
                size_t length = 0;
                const char* bytes = lua_tolstring(state, top, &length);
                leaf = Descriptor::text(decodeUtf8Replacing(std::string_view(bytes, length)));
                return true;
            }
            case LUA_TUSERDATA:
                if (isNull(state, top)) {
                    leaf = Descriptor::null();
                    return true;
                }
                return fail("a userdata value cannot be converted to a descriptor");
            case LUA_TTABLE: break;
            default:
                return fail(std::string("a ") + luaL_typename(state, top) + " cannot be converted to a descriptor");
        }
        Descriptor descriptor;
        // Marks are tested before the shape, since a date or bytes table has string keys and would
        // otherwise be read as a record of user fields.
        if (hasMark(state, top, &dateMarkKey)) {
            if (!readDate(state, top, descriptor)) return false;
            leaf = std::move(descriptor);
            return true;
        }
        if (hasMark(state, top, &bytesMarkKey)) {
            if (!readBytes(state, top, descriptor)) return false;
            leaf = std::move(descriptor);
            return true;
        }
        if (!onPath.insert(lua_topointer(state, top)).second) {
            return fail("a table that contains itself cannot be converted to a descriptor");
        }
        // Room for this level's key and member and for two temporaries above them, such as those
        // hasMark pushes.
        if (!lua_checkstack(state, 4)) return fail("the value is nested too deeply to be converted");
        Frame frame;
        frame.table = top;
        // The record mark wins over the shape: descriptor.record({}) stays a record, while a plain
        // {} is a list. {10, 20, x = 1} is not a sequence and becomes a record with the keywords 1
        // and 2 and the user field x.
        frame.isList = !hasMark(state, top, &recordMarkKey) && isSequence(state, top, frame.length);
        if (!frame.isList) lua_pushnil(state);  // the first key for lua_next
        frames.push_back(std::move(frame));
        // The caller reuses one optional, which still counts as filled after its value was moved
        // out. Without the reset, this table would be taken for a leaf.
        leaf.reset();
        return true;
    }

    // Pushes the next member of the innermost table (for records, its key below it); false at
    // the end. Fails on a key that cannot be a keyword or a name.
    bool nextMember(lua_State* state, Frame& frame, bool& end) {
        end = false;
        if (frame.isList) {
            if (frame.next == frame.length) {
                end = true;
                return true;
            }
            lua_rawgeti(state, frame.table, ++frame.next);
            return true;
        }
        // Replaces the key on top with the next key and its value, so whatever was pushed for the
        // previous member must be gone by now.
        if (!lua_next(state, frame.table)) {
            end = true;
            return true;
        }
        const int key = lua_gettop(state) - 1;
        // The type test keeps lua_tolstring away from number keys, which it would change to
        // strings in place, confusing the next lua_next.
        if (lua_type(state, key) == LUA_TSTRING) {
            size_t length = 0;
            const char* bytes = lua_tolstring(state, key, &length);
            frame.keyIsName = true;
            frame.name.assign(bytes, length);
            return true;
        }
        if (lua_isinteger(state, key)) {
            const lua_Integer code = lua_tointeger(state, key);
            // Tested before the cast, so a negative or larger code is reported instead of wrapping
            // round to some other keyword.
            if (code >= 0 && code <= 0xFFFFFFFF) {
                frame.keyIsName = false;
                frame.keyword = static_cast<FourCharCode>(code);
                return true;
            }
        }
        return fail(std::string("a record key must be a string or an integer from 0 to 4294967295, not ") +
                    (lua_type(state, key) == LUA_TNUMBER ? "this number" : luaL_typename(state, key)));
    }

    static void place(Frame& frame, Descriptor member) {
        if (frame.isList) {
            frame.elements.push_back(std::move(member));
        } else if (frame.keyIsName) {
            frame.namedFields.emplace_back(std::move(frame.name), std::move(member));
        } else {
            frame.keywordFields.emplace_back(frame.keyword, std::move(member));
        }
    }

    static Descriptor finish(Frame& frame) {
        if (frame.isList) return Descriptor::list(std::move(frame.elements));
        // lua_next has no fixed order, so sorting gives tables with the same keys the same field
        // order: keywords by number, names by their bytes.
        std::sort(frame.keywordFields.begin(), frame.keywordFields.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        std::sort(frame.namedFields.begin(), frame.namedFields.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        if (!frame.namedFields.empty()) {
            // Names and values alternate, the layout PushJob::nextMember takes apart: {b = 2, a =
            // 1} becomes ["a", 1, "b", 2].
            std::vector<Descriptor> userFields;
            userFields.reserve(frame.namedFields.size() * 2);
            for (auto& [name, value] : frame.namedFields) {
                userFields.push_back(Descriptor::text(decodeUtf8Replacing(name)));
                userFields.push_back(std::move(value));
            }
            // A named field replaces a keyword field 'usrf', as in a record made from a dictionary.
            std::erase_if(frame.keywordFields, [](const auto& field) { return field.first == keyUserFields; });
            frame.keywordFields.emplace_back(keyUserFields, Descriptor::list(std::move(userFields)));
        }
        return Descriptor::record(std::move(frame.keywordFields));
    }

    // Expects the value on top of the stack. Nested tables are finished from the inside out, each
    // moved into its parent's frame, until the root's own frame ends.
    bool run(lua_State* state) {
        std::optional<Descriptor> leaf;
        if (!readOrOpen(state, leaf)) return false;
        if (leaf) {
            result = std::move(leaf);
            return true;
        }
        while (true) {
            bool end = false;
            if (!nextMember(state, frames.back(), end)) return false;
            if (!end) {
                if (!readOrOpen(state, leaf)) return false;
                if (leaf) {
                    // Uncovers the record's key, or the list's table, for the next step.
                    lua_pop(state, 1);
                    place(frames.back(), std::move(*leaf));
                }
                continue;
            }
            Frame& done = frames.back();
            // Must come before lua_settop, which removes the table whose address is needed here.
            // Once closed, the table may appear again elsewhere in the value.
            onPath.erase(lua_topointer(state, done.table));
            Descriptor finished = finish(done);
            lua_settop(state, done.table - 1);
            frames.pop_back();
            if (frames.empty()) {
                result = std::move(finished);
                return true;
            }
            place(frames.back(), std::move(finished));
        }
    }
};

// Both directions run as protected calls so that a memory error inside Lua comes back as an
// error, and catch C++ allocation failures before they could reach Lua's frames. Their work
// lists live outside, in the job, so nothing with a destructor is skipped by a Lua error.
int pushProtected(lua_State* state) {
    // The job pointer is read before the stack is cleared. The job itself belongs to
    // pushDescriptor, which waits for this call.
    auto* job = static_cast<PushJob*>(lua_touserdata(state, 1));
    lua_settop(state, 0);
    try {
        return job->run(state) ? 1 : 0;
    } catch (const std::bad_alloc&) {
        *job->error = "not enough memory";
        return 0;
    }
}

int readProtected(lua_State* state) {
    auto* job = static_cast<ReadJob*>(lua_touserdata(state, 1));
    // Leaves the value alone at index 1, which is then the top that run expects. The outcome
    // travels in the job, not as a Lua result.
    lua_remove(state, 1);
    try {
        job->run(state);
    } catch (const std::bad_alloc&) {
        *job->error = "not enough memory";
    }
    return 0;
}

// Marks the caller's own table and returns it, not a copy. A table has one metatable, so a later
// mark replaces an earlier one.
int markTable(lua_State* state, const void* markKey) {
    luaL_checktype(state, 1, LUA_TTABLE);
    lua_settop(state, 1);
    lua_rawgetp(state, LUA_REGISTRYINDEX, markKey);
    lua_setmetatable(state, 1);
    return 1;
}

int recordFunction(lua_State* state) { return markTable(state, &recordMarkKey); }
int dateFunction(lua_State* state) { return markTable(state, &dateMarkKey); }

int bytesFunction(lua_State* state) {
    size_t typeLength = 0;
    // The length counts bytes. Both argument checks turn a number into a string in place, so the
    // table gets the strings that readBytes insists on.
    luaL_checklstring(state, 1, &typeLength);
    luaL_argcheck(state, typeLength == 4, 1, "the type must have four characters");
    luaL_checkstring(state, 2);
    lua_createtable(state, 0, 2);
    lua_pushvalue(state, 1);
    lua_setfield(state, -2, "type");
    lua_pushvalue(state, 2);
    lua_setfield(state, -2, "data");
    lua_rawgetp(state, LUA_REGISTRYINDEX, &bytesMarkKey);
    lua_setmetatable(state, -2);
    return 1;
}

int nullToString(lua_State* state) {
    lua_pushliteral(state, "null");
    return 1;
}

// The table is used as a metatable, and its identity under the registry key is what hasMark
// compares. Lua uses __name when it describes such a value.
void makeMark(lua_State* state, const void* key, const char* name) {
    lua_createtable(state, 0, 1);
    lua_pushstring(state, name);
    lua_setfield(state, -2, "__name");
    lua_rawsetp(state, LUA_REGISTRYINDEX, key);
}

}  // namespace

// Must run on a state before values are converted there, and only once: a second run would replace
// null and the marks, and values made earlier would no longer be recognized.
void openDescriptorLibrary(lua_State* state) {
    lua_newuserdatauv(state, 0, 0);
    lua_createtable(state, 0, 2);
    lua_pushliteral(state, "null");
    lua_setfield(state, -2, "__name");
    lua_pushcfunction(state, nullToString);
    lua_setfield(state, -2, "__tostring");
    lua_setmetatable(state, -2);
    // One reference goes to the registry and one to the global, so a script that assigns to null
    // does not change what isNull compares with.
    lua_pushvalue(state, -1);
    lua_rawsetp(state, LUA_REGISTRYINDEX, &nullKey);
    lua_setglobal(state, "null");

    makeMark(state, &recordMarkKey, "record");
    makeMark(state, &dateMarkKey, "date");
    makeMark(state, &bytesMarkKey, "descriptor");

    static const luaL_Reg functions[] = {
        {"record", recordFunction}, {"date", dateFunction}, {"bytes", bytesFunction}, {nullptr, nullptr}};
    luaL_newlib(state, functions);
    lua_setglobal(state, "descriptor");
}

// Adds one value to the stack on success and leaves the stack as it was on failure.
bool pushDescriptor(lua_State* state, const Descriptor& descriptor, std::string& error) {
    error.clear();
    if (!lua_checkstack(state, 3)) {
        error = "the Lua stack is full";
        return false;
    }
    PushJob job{&descriptor, &error, {}, {}};
    lua_pushcfunction(state, pushProtected);
    lua_pushlightuserdata(state, &job);
    if (lua_pcall(state, 1, 1, 0) != LUA_OK) {
        error = lua_tostring(state, -1) ? lua_tostring(state, -1) : "error while converting";
        lua_pop(state, 1);
        return false;
    }
    // A refused conversion returns normally but without a result, so lua_pcall has supplied a nil,
    // which must be popped.
    if (!error.empty()) {
        lua_pop(state, 1);
        return false;
    }
    return true;
}

// The value stays at its index, and the stack has its old height again whether the conversion
// succeeds or fails.
std::optional<Descriptor> toDescriptor(lua_State* state, int index, std::string& error) {
    error.clear();
    // Made absolute before the pushes below, which would shift a relative index.
    index = lua_absindex(state, index);
    if (!lua_checkstack(state, 3)) {
        error = "the Lua stack is full";
        return std::nullopt;
    }
    ReadJob job{&error, std::nullopt, {}, {}, 0};
    lua_pushcfunction(state, readProtected);
    lua_pushlightuserdata(state, &job);
    lua_pushvalue(state, index);
    if (lua_pcall(state, 2, 0, 0) != LUA_OK) {
        error = lua_tostring(state, -1) ? lua_tostring(state, -1) : "error while converting";
        lua_pop(state, 1);
        return std::nullopt;
    }
    if (!error.empty()) return std::nullopt;
    return std::move(job.result);
}

}  // namespace halvik::script
