// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "json_value.h"

#include "bus/kind_forms.h"
#include "halvik/unicode/encodings.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace halvik::client {
namespace {

using json = nlohmann::ordered_json;
using script::Value;

// Seconds since 1970 of "YYYY-MM-DDTHH:MM:SS[.fff](Z|+HH:MM|-HH:MM)".
double secondsOfIsoTime(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, used = 0;
    double second = 0;
    // %n stores how many characters were read and does not count as a conversion, so success is 6,
    // not 7. For "2006-03-07T14:05:09Z" `used` becomes 19, which leaves "Z" as the zone; %lf takes
    // any fraction along with the seconds.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%lf%n", &year, &month, &day, &hour, &minute, &second, &used) !=
        6)
        throw std::invalid_argument("a $date text must look like 2006-03-07T14:05:09Z");
    std::string zone = text.substr(static_cast<size_t>(used));
    int offsetMinutes = 0;
    if (zone != "Z") {
        int zoneHours = 0, zoneMinutes = 0, zoneUsed = 0;
        // The length and `zoneUsed` together force two digits on each side of the colon: "+1:000"
        // has six characters, but the scan stops after four of the five behind the sign.
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') ||
            std::sscanf(zone.c_str() + 1, "%2d:%2d%n", &zoneHours, &zoneMinutes, &zoneUsed) != 2 || zoneUsed != 5)
            throw std::invalid_argument("a $date text needs a time zone: Z or an offset like +01:00");
        // The sign covers hours and minutes alike, so "-01:30" is -90. The offset is subtracted at
        // the end: 14:05 at +01:00 is 13:05 UTC.
        offsetMinutes = (zone[0] == '-' ? -1 : 1) * (zoneHours * 60 + zoneMinutes);
    }
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    // timegm reads the fields as UTC, where mktime would apply the machine's own time zone. The
    // seconds stay out of `fields`, whose members are whole numbers, and are added afterwards with
    // their fraction.
    const double whole = static_cast<double>(::timegm(&fields));
    return whole + second - offsetMinutes * 60.0;
}

// Each character adds six bits at the low end of `bits`, and `count` says how many of them are not
// yet written out. For "QQ==", two digits of 16 make 1040 with count 12; 1040 >> 4 is the byte 65,
// and the four bits left over are dropped. Characters outside the alphabet are refused, line
// breaks included.
script::Data bytesOfBase64(const std::string& text) {
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    script::Data bytes;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=') break;
        size_t digit = alphabet.find(c);
        if (digit == std::string_view::npos) throw std::invalid_argument("a $data text must be Base64");
        bits = (bits << 6) | static_cast<uint32_t>(digit);
        if ((count += 6) >= 8) {
            count -= 8;
            bytes.push_back(static_cast<uint8_t>(bits >> count));
        }
    }
    return bytes;
}

// A JSON string as job text. U+0000 is refused rather than sent: a bus string ends there.
std::u16string textOf(const std::string& text, const char* what) {
    if (text.find('\0') != std::string::npos)
        throw std::invalid_argument(std::string("the JSON value holds U+0000 in ") + what +
                                    ", which a bus string cannot carry");
    return decodeUtf8Replacing(text);
}

// Declared ahead because the two functions call each other: a kind form's content can itself hold
// arrays, objects and further kind forms.
Value valueOf(const json& item);

Value kindFormValue(const std::string& name, const json& content) {
    if (name == "$null") return Value(script::Null{});
    // Only a text is read as an ISO time here. Other content is converted as usual and handed on
    // as it is, which is how seconds since 1970 get through.
    if (name == "$date")
        return server::valueOfKindForm(
            "Date", content.is_string() ? Value(secondsOfIsoTime(content.get<std::string>())) : valueOf(content));
    if (name == "$data") {
        if (!content.is_string()) throw std::invalid_argument("a $data value must be a Base64 text");
        return Value(bytesOfBase64(content.get<std::string>()));
    }
    static const std::pair<const char*, const char*> kinds[] = {
        {"$url", "URL"}, {"$set", "Set"}, {"$attributedText", "AttributedText"}, {"$dictionary", "Dictionary"}};
    for (auto [jsonName, kind] : kinds)
        if (name == jsonName) return server::valueOfKindForm(kind, valueOf(content));
    throw std::invalid_argument("unknown kind form \"" + name + "\"");
}

Value valueOf(const json& item) {
    switch (item.type()) {
        case json::value_t::null: return Value(script::Null{});
        case json::value_t::boolean: return Value(item.get<bool>());
        case json::value_t::number_integer: return Value(item.get<int64_t>());
        // The parser gives whole numbers without a minus sign this type, so even 5 arrives here.
        // Those up to 2^63-1 become signed, like the negative ones, and only larger ones stay
        // unsigned.
        case json::value_t::number_unsigned: {
            const auto number = item.get<uint64_t>();
            return number <= INT64_MAX ? Value(static_cast<int64_t>(number)) : Value(number);
        }
        case json::value_t::number_float: return Value(item.get<double>());
        case json::value_t::string: return Value(textOf(item.get_ref<const std::string&>(), "a string"));
        case json::value_t::array: {
            script::Array elements;
            for (const json& element : item) elements.push_back(valueOf(element));
            return Value(std::move(elements));
        }
        case json::value_t::object: {
            // Both conditions count: {"$a": 1, "b": 2} is a plain dictionary, while {"$a": 1} is
            // taken for a kind form and refused as unknown.
            if (item.size() == 1 && item.begin().key().starts_with("$"))
                return kindFormValue(item.begin().key(), item.begin().value());
            script::Dictionary dictionary;
            for (const auto& [key, value] : item.items()) dictionary.set(Value(textOf(key, "a key")), valueOf(value));
            return Value(std::move(dictionary));
        }
        default: throw std::invalid_argument("binary JSON values are not supported");
    }
}

}  // namespace

Value valueOfJson(std::string_view text) {
    // The JSON reader would take a NUL byte for the end of the text and ignore the rest.
    if (text.find('\0') != std::string_view::npos)
        throw std::invalid_argument("the JSON text holds a NUL byte, which a bus string cannot carry");
    json parsed;
    try {
        // Object members keep their order: it is the order of the dictionary's keys.
        parsed = json::parse(text);
    } catch (const json::parse_error& e) {
        throw std::invalid_argument(std::string("the parameter is no valid JSON: ") + e.what());
    }
    // Errors from the kind forms are turned into std::invalid_argument, the one type the header
    // promises and the client's caller catches.
    try {
        return valueOf(parsed);
    } catch (const server::ValueFormError& e) {
        throw std::invalid_argument(e.what());
    }
}

}  // namespace halvik::client
