// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Turns the bytes into the body of a plain D-Bus message (every basic type, nested variants,
// arrays, dictionaries and structs, and (ov) kind forms with paths under /org/halvik/Kind/ that
// name a kind and that do not) and reads it as job values. Reading may fail only with the
// documented exceptions (ValueFormError, sdbus::Error); a value that was read is written back as
// a variant and must read back as the same value.
#include "bus/bus_value.h"
#include "bus/kind_forms.h"

#include "halvik/script/value.h"
#include "halvik/unicode/encodings.h"
#include "text_fuzz_input.h"

#include <fcntl.h>
#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace sdbus {
// sdbus-c++ 1.2 exports the factory of the bus-less messages its Variant is built on, but
// declares it only in a private header (later versions declare it in Message.h).
PlainMessage createPlainMessage();
}  // namespace sdbus

namespace {

using halvik::fuzz::Input;
using namespace halvik::script;
namespace server = halvik::server;

constexpr int maximumDepth = 6;
// Well below the 255 characters D-Bus allows a signature.
constexpr std::size_t maximumSignature = 120;

// A D-Bus type: a basic type code, 'v', 'a' with its element, '{' (a dictionary entry) with its
// key and value, 'r' (a struct) with its members, or 'k' for the (ov) struct of a kind form.
struct Type {
    char code;
    std::vector<Type> members = {};
};

// The basic types but 'h': a file descriptor fails any read, so it is made rarely.
constexpr std::string_view basicCodes = "ybnqiuxtdsog";

std::string signature(const Type& type) {
    std::string members;
    for (const Type& member : type.members) members += signature(member);
    switch (type.code) {
        case 'a': return "a" + members;
        case '{': return "{" + members + "}";
        case 'r': return "(" + members + ")";
        case 'k': return "(ov)";
        default: return std::string(1, type.code);
    }
}

Type basicType(Input& input) { return {basicCodes[input.byte() % basicCodes.size()]}; }

Type makeType(Input& input, int depth) {
    const uint8_t pick = input.byte() % 24;
    if (pick < basicCodes.size() || depth >= maximumDepth) return {basicCodes[pick % basicCodes.size()]};
    Type type{'v'};
    switch (pick) {
        case 12:
        case 13: break;
        case 14:
        case 15: type = {'a', {makeType(input, depth + 1)}}; break;
        case 16:
        case 17: type = {'a', {Type{'{', {basicType(input), makeType(input, depth + 1)}}}}; break;
        case 18:
        case 19:
            type = {'r'};
            for (int count = 1 + input.byte() % 3; count > 0; --count) {
                type.members.push_back(makeType(input, depth + 1));
            }
            break;
        case 23: type = {'h'}; break;
        default: type = {'k'}; break;
    }
    return signature(type).size() <= maximumSignature ? type : Type{'s'};
}

// Texts: often one of the words the kind forms look for, else any bytes made valid UTF-8.
std::string text(Input& input) {
    static constexpr std::array<std::string_view, 18> words = {"string",
                                                               "runs",
                                                               "location",
                                                               "length",
                                                               "bold",
                                                               "italic",
                                                               "underline",
                                                               "strikethrough",
                                                               "fontName",
                                                               "fontSize",
                                                               "foregroundColor",
                                                               "backgroundColor",
                                                               "link",
                                                               "#ff8000",
                                                               "#00ff0080",
                                                               "#12345",
                                                               "https://example.org/a%20b",
                                                               ""};
    const uint8_t pick = input.byte();
    if (pick < 0x60) return std::string(words[pick % words.size()]);
    return halvik::encodeUtf8Replacing(halvik::decodeUtf8Replacing(input.bytes(pick % 24)));
}

// Object paths: "/", or segments of [A-Za-z0-9_].
std::string objectPath(Input& input) {
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_";
    std::string path;
    for (int segments = input.byte() % 4; segments > 0; --segments) {
        path += '/';
        for (int length = 1 + input.byte() % 6; length > 0; --length) path += alphabet[input.byte() % alphabet.size()];
    }
    return path.empty() ? "/" : path;
}

// The kind a kind form's path names: the known ones, unknown ones under the prefix and paths
// beside it.
std::string kindPath(Input& input) {
    static constexpr std::array<std::string_view, 12> paths = {"/org/halvik/Kind/Null",
                                                               "/org/halvik/Kind/Date",
                                                               "/org/halvik/Kind/URL",
                                                               "/org/halvik/Kind/Set",
                                                               "/org/halvik/Kind/AttributedText",
                                                               "/org/halvik/Kind/Dictionary",
                                                               "/org/halvik/Kind/Bogus",
                                                               "/org/halvik/Kind/date",
                                                               "/org/halvik/Kind/Set/Member",
                                                               "/org/halvik/Kinds",
                                                               "/org/halvik",
                                                               "/"};
    const uint8_t pick = input.byte();
    return pick < 0xF0 ? std::string(paths[pick % paths.size()]) : objectPath(input);
}

// The content type that suits a kind path, so that well-formed kind forms are common.
Type contentType(std::string_view path, Input& input, int depth) {
    if ((input.byte() & 1) != 0) return makeType(input, depth);
    const Type variant{'v'};
    if (path.ends_with("/Date")) return {'d'};
    if (path.ends_with("/URL")) return {'s'};
    if (path.ends_with("/Set")) return {'a', {variant}};
    if (path.ends_with("/AttributedText")) return {'a', {Type{'{', {Type{'s'}, variant}}}};
    if (path.ends_with("/Dictionary")) return {'a', {Type{'r', {variant, variant}}}};
    return makeType(input, depth);
}

int openFileDescriptor() {
    static const int descriptor = open("/dev/null", O_RDONLY | O_CLOEXEC);
    return descriptor;
}

void writeValue(sdbus::Message& message, const Type& type, Input& input, int depth) {
    switch (type.code) {
        case 'y': message << input.byte(); break;
        case 'b': message << ((input.byte() & 1) != 0); break;
        case 'n': message << static_cast<int16_t>(input.number()); break;
        case 'q': message << static_cast<uint16_t>(input.number()); break;
        case 'i': message << static_cast<int32_t>(input.number()); break;
        case 'u': message << input.number(); break;
        case 'x': message << static_cast<int64_t>(input.wideNumber()); break;
        case 't': message << input.wideNumber(); break;
        case 'd': message << std::bit_cast<double>(input.wideNumber()); break;
        case 's': message << text(input); break;
        case 'o': message << sdbus::ObjectPath(objectPath(input)); break;
        case 'g': message << sdbus::Signature(signature(makeType(input, maximumDepth - 1))); break;
        case 'h': message << sdbus::UnixFd(openFileDescriptor()); break;
        case 'v': {
            const Type content = makeType(input, depth + 1);
            message.openVariant(signature(content));
            writeValue(message, content, input, depth + 1);
            message.closeVariant();
            break;
        }
        case 'a': {
            const Type& element = type.members[0];
            message.openContainer(signature(element));
            for (int count = input.byte() % 5; count > 0; --count) {
                if (element.code == '{') {
                    message.openDictEntry(signature(element.members[0]) + signature(element.members[1]));
                    writeValue(message, element.members[0], input, depth + 1);
                    writeValue(message, element.members[1], input, depth + 1);
                    message.closeDictEntry();
                } else {
                    writeValue(message, element, input, depth + 1);
                }
            }
            message.closeContainer();
            break;
        }
        case 'r': {
            const std::string all = signature(type);
            message.openStruct(all.substr(1, all.size() - 2));
            for (const Type& member : type.members) writeValue(message, member, input, depth + 1);
            message.closeStruct();
            break;
        }
        case 'k': {
            const std::string path = kindPath(input);
            const Type content = contentType(path, input, depth + 1);
            message.openStruct("ov");
            message << sdbus::ObjectPath(path);
            message.openVariant(signature(content));
            writeValue(message, content, input, depth + 1);
            message.closeVariant();
            message.closeStruct();
            break;
        }
    }
}

bool sameReal(double a, double b) {
    return a == b ? std::signbit(a) == std::signbit(b) : std::isnan(a) && std::isnan(b);
}

// Dates travel as seconds since 1970 and are kept as seconds since 2001: the two subtractions
// may round the last bits.
bool sameDate(Date a, Date b) {
    const double x = a.timeIntervalSinceReferenceDate, y = b.timeIntervalSinceReferenceDate;
    if (sameReal(x, y)) return true;
    const double scale = std::max(std::fabs(x), Date::unixEpochOffset);
    return std::fabs(x - y) <= 4 * std::numeric_limits<double>::epsilon() * scale;
}

bool same(const Value& a, const Value& b);

bool sameMembers(const std::vector<Value>& a, const std::vector<Value>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), same);
}

bool sameRuns(const std::vector<AttributedRun>& a, const std::vector<AttributedRun>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](AttributedRun x, AttributedRun y) {
        const bool sizes = x.attributes.fontSize.has_value() == y.attributes.fontSize.has_value() &&
                           (!x.attributes.fontSize || sameReal(*x.attributes.fontSize, *y.attributes.fontSize));
        x.attributes.fontSize = y.attributes.fontSize = std::nullopt;
        return sizes && x == y;
    });
}

// Equality, except that NaN equals NaN and dates may differ in their last bits.
bool same(const Value& a, const Value& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case Value::Kind::real: return sameReal(*a.getIf<double>(), *b.getIf<double>());
        case Value::Kind::date: return sameDate(*a.getIf<Date>(), *b.getIf<Date>());
        case Value::Kind::array: return sameMembers(*a.getIf<Array>(), *b.getIf<Array>());
        case Value::Kind::set: return sameMembers(a.getIf<Set>()->members(), b.getIf<Set>()->members());
        case Value::Kind::dictionary:
            return std::equal(a.getIf<Dictionary>()->entries().begin(), a.getIf<Dictionary>()->entries().end(),
                              b.getIf<Dictionary>()->entries().begin(), b.getIf<Dictionary>()->entries().end(),
                              [](const Dictionary::Entry& x, const Dictionary::Entry& y) {
                                  return same(x.first, y.first) && same(x.second, y.second);
                              });
        case Value::Kind::attributedText:
            return a.getIf<AttributedText>()->string == b.getIf<AttributedText>()->string &&
                   sameRuns(a.getIf<AttributedText>()->runs, b.getIf<AttributedText>()->runs);
        default: return a == b;
    }
}

void checkRoundTrip(const Value& value) {
    auto message = sdbus::createPlainMessage();
    server::writeBusVariant(message, value);
    message.seal();
    message.rewind(true);
    HALVIK_FUZZ_CHECK(same(server::readBusValue(message), value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input(data, size);
    auto message = sdbus::createPlainMessage();
    const int arguments = 1 + input.byte() % 3;
    try {
        for (int k = 0; k < arguments; ++k) writeValue(message, makeType(input, 0), input, 0);
    } catch (const sdbus::Error&) {
        return 0;  // the bus library refuses to send it (a noncharacter such as U+FFFF in a text)
    }
    message.seal();
    message.rewind(true);

    std::vector<Value> values;
    try {
        while (values.size() < static_cast<std::size_t>(arguments)) values.push_back(server::readBusValue(message));
        try {
            (void)server::readBusValue(message);
            HALVIK_FUZZ_CHECK(false);  // read past the last argument
        } catch (const server::ValueFormError&) {
        } catch (const sdbus::Error&) {
        }
    } catch (const server::ValueFormError&) {
    } catch (const sdbus::Error&) {
    }
    for (const Value& value : values) checkRoundTrip(value);
    return 0;
}
