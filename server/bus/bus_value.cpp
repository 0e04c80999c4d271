// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "bus/bus_value.h"

#include "bus/kind_forms.h"

#include "halvik/unicode/encodings.h"

#include <sdbus-c++/Message.h>
#include <sdbus-c++/Types.h>

namespace halvik::server {

using script::Array;
using script::Dictionary;
using script::Value;

namespace {

template <class T>
T readItem(sdbus::Message& message) {
    T item{};
    message >> item;
    return item;
}

// The C++ type read must match the wire type, while the conversion to Value folds the widths: an
// 'n' of 5 and an 'x' of 5 both become the integer 5, a 'q' of 5 an unsigned one.
Value readBasic(sdbus::Message& message, char type) {
    switch (type) {
        case 'b': return readItem<bool>(message);
        case 'y': return readItem<uint8_t>(message);
        case 'n': return readItem<int16_t>(message);
        case 'q': return readItem<uint16_t>(message);
        case 'i': return readItem<int32_t>(message);
        case 'u': return readItem<uint32_t>(message);
        case 'x': return readItem<int64_t>(message);
        case 't': return readItem<uint64_t>(message);
        case 'd': return readItem<double>(message);
        case 's': return decodeUtf8Replacing(readItem<char*>(message));  // a view into the message: no copy
        case 'o': return decodeUtf8Replacing(readItem<sdbus::ObjectPath>(message));
        case 'g': return decodeUtf8Replacing(readItem<sdbus::Signature>(message));
        case 'h': throw ValueFormError("file descriptors cannot be job values");
        default: throw ValueFormError(std::string("unknown D-Bus type '") + type + "'");
    }
}

// The type of the next item inside the current container; '\0' at its end.
char peekType(sdbus::Message& message, std::string& contents) {
    std::string type;
    message.peekType(type, contents);
    return type.empty() ? '\0' : type[0];
}

// Declared ahead because variants, arrays and structs can contain one another, so their readers
// call each other recursively.
Value readValueOf(sdbus::Message& message, const std::string& signature);

// The content of the variant that comes next, which holds `contents`.
Value readVariant(sdbus::Message& message, const std::string& contents) {
    // `contents` must be the signature the variant really holds, and the variant can be left only
    // once that item has been read completely.
    message.enterVariant(contents);
    Value value = readValueOf(message, contents);
    message.exitVariant();
    return value;
}

// `elementSignature` is the array's type without its leading 'a': "y" for ay, "{sv}" for a{sv}. It
// alone picks the kind of the result, so an empty a{sv} still gives a dictionary and an empty ay
// still gives data.
Value readArray(sdbus::Message& message, const std::string& elementSignature) {
    message.enterContainer(elementSignature);
    std::string contents;
    Value result;
    if (elementSignature == "y") {
        script::Data bytes;
        while (peekType(message, contents) != '\0') bytes.push_back(readItem<uint8_t>(message));
        result = Value(std::move(bytes));
    } else if (elementSignature.front() == '{') {
        // The entry's signature is known, so its entries are entered until there is none; a
        // key is always of a basic type.
        const std::string entrySignature = elementSignature.substr(1, elementSignature.size() - 2);
        // "{sv}" loses its braces to give "sv", then "s" for the key and "v" for the value. The
        // value's type may be longer, as "a{sv}" is in "{sa{sv}}".
        const std::string keySignature = entrySignature.substr(0, 1), valueSignature = entrySignature.substr(1);
        Dictionary dictionary;
        while (message.enterDictEntry(entrySignature)) {
            // Read in two statements because the key precedes the value in the message, and C++
            // does not fix the order in which the arguments of one call are evaluated.
            Value key = readValueOf(message, keySignature);
            Value value = readValueOf(message, valueSignature);
            message.exitDictEntry();
            dictionary.set(std::move(key), std::move(value));
        }
        // The failed attempt that ends the loop leaves the message flagged as unsuccessful. If the
        // flag stayed set, the loop of an enclosing dictionary, as in a{sa{sv}}, would take it for
        // its own end after the first entry.
        message.clearFlags();
        result = Value(std::move(dictionary));
    } else {
        Array elements;
        while (peekType(message, contents) != '\0') {
            // A variant's peek has said what it holds.
            elements.push_back(elementSignature == "v" ? readVariant(message, contents)
                                                       : readValueOf(message, elementSignature));
        }
        result = Value(std::move(elements));
    }
    message.exitContainer();
    return result;
}

// A path under kindPathPrefix marks a kind form: "/org/halvik/Kind/Date" with 60.0 calls
// valueOfKindForm with "Date" and 60.0. An unknown name after the prefix throws there, while a
// path such as "/a/b" yields an array of "/a/b" and the content.
Value readStruct(sdbus::Message& message, const std::string& memberSignature) {
    message.enterStruct(memberSignature);
    Value result;
    if (memberSignature == "ov") {
        const std::string path = readItem<sdbus::ObjectPath>(message);
        Value content = readValueOf(message, "v");
        result = path.starts_with(kindPathPrefix)
                     ? valueOfKindForm(std::string_view(path).substr(kindPathPrefix.size()), std::move(content))
                     : Value(Array{Value(decodeUtf8Replacing(path)), std::move(content)});
    } else {
        // `memberSignature` is not split into the members' types, so readBusValue peeks at each
        // afresh; "(si)" gives an array of a text and an integer.
        Array members;
        std::string contents;
        while (peekType(message, contents) != '\0') members.push_back(readBusValue(message));
        result = Value(std::move(members));
    }
    message.exitStruct();
    return result;
}

// Reads the next item, whose complete type `signature` is known from its container or a peek.
Value readValueOf(sdbus::Message& message, const std::string& signature) {
    // Containers are passed on without their outer marks: "as" reaches readArray as "s", "(ov)"
    // reaches readStruct as "ov". A signature spells a struct with '(', whereas a peek reports it
    // as 'r', the case readBusValue has.
    switch (signature.front()) {
        case 'v': {
            std::string contents;
            peekType(message, contents);
            return readVariant(message, contents);
        }
        case 'a': return readArray(message, signature.substr(1));
        case '(': return readStruct(message, signature.substr(1, signature.size() - 2));
        default: return readBasic(message, signature.front());
    }
}

// --- writing ---------------------------------------------------------------------------------

template <class T>
void writeBasic(sdbus::Message& message, const char* signature, const T& item) {
    message.openVariant(signature);
    message << item;
    message.closeVariant();
}

void writeArray(sdbus::Message& message, const std::vector<Value>& elements) {
    message.openVariant("av");
    message.openContainer("v");
    for (const Value& element : elements) writeBusVariant(message, element);
    message.closeContainer();
    message.closeVariant();
}

// The content goes through writeBusVariant, so forms can nest: a set with a date in it is a Set
// struct around a Date struct.
void writeKind(sdbus::Message& message, std::string_view kind, const Value& content) {
    message.openVariant("(ov)");
    message.openStruct("ov");
    message << sdbus::ObjectPath(std::string(kindPathPrefix) + std::string(kind));
    writeBusVariant(message, content);
    message.closeStruct();
    message.closeVariant();
}

// Keys are all texts (entry signature "sv") or all signed integers ("xv").
void writeDictionary(sdbus::Message& message, const char* entrySignature, const Dictionary& dictionary) {
    message.openVariant(std::string("a{") + entrySignature + "}");
    message.openContainer(std::string("{") + entrySignature + "}");
    for (const auto& [key, value] : dictionary.entries()) {
        message.openDictEntry(entrySignature);
        // The caller must have checked the keys with allKeysAre: a key of another kind would
        // append nothing and leave the entry without its key.
        if (const auto* text = key.getIf<std::u16string>()) message << encodeUtf8Replacing(*text);
        else if (const auto* number = key.getIf<int64_t>()) message << *number;
        writeBusVariant(message, value);
        message.closeDictEntry();
    }
    message.closeContainer();
    message.closeVariant();
}

// True for an empty dictionary whatever Key is. writeBusVariant asks about text keys first, so an
// empty dictionary is sent as an empty a{sv}.
template <class Key>
bool allKeysAre(const Dictionary& dictionary) {
    for (const auto& entry : dictionary.entries())
        if (!entry.first.template getIf<Key>()) return false;
    return true;
}

}  // namespace

Value readBusValue(sdbus::Message& message) {
    std::string contents;
    switch (char type = peekType(message, contents)) {
        case '\0': throw ValueFormError("a value is missing");
        case 'v': return readVariant(message, contents);
        case 'a': return readArray(message, contents);
        case 'r': return readStruct(message, contents);
        default: return readBasic(message, type);
    }
}

// Kinds that D-Bus can carry return from within the switch; the others leave it and travel as a
// kind form. A dictionary with the keys 1 and "a" fails both key tests and so takes the Dictionary
// form, as does one with unsigned keys.
void writeBusVariant(sdbus::Message& message, const Value& value) {
    switch (value.kind()) {
        case Value::Kind::boolean: return writeBasic(message, "b", *value.getIf<bool>());
        case Value::Kind::integer: return writeBasic(message, "x", *value.getIf<int64_t>());
        case Value::Kind::unsignedInteger: return writeBasic(message, "t", *value.getIf<uint64_t>());
        case Value::Kind::real: return writeBasic(message, "d", *value.getIf<double>());
        case Value::Kind::text: return writeBasic(message, "s", encodeUtf8Replacing(*value.getIf<std::u16string>()));
        case Value::Kind::data:
            message.openVariant("ay");
            message << *value.getIf<script::Data>();
            message.closeVariant();
            return;
        case Value::Kind::array: return writeArray(message, *value.getIf<Array>());
        case Value::Kind::dictionary: {
            const Dictionary& dictionary = *value.getIf<Dictionary>();
            if (allKeysAre<std::u16string>(dictionary)) return writeDictionary(message, "sv", dictionary);
            if (allKeysAre<int64_t>(dictionary)) return writeDictionary(message, "xv", dictionary);
            break;
        }
        case Value::Kind::descriptor: throw ValueFormError("a descriptor cannot be sent on the bus");
        default: break;
    }
    auto [kind, content] = kindFormOf(value);
    writeKind(message, kind, content);
}

}  // namespace halvik::server
