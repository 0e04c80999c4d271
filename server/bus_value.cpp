/*
 * Converts the contents of a D-Bus message to script values and back. Reading starts at
 * readBusValue, which peeks at the next item's type and hands containers to readers that call it
 * again for what they hold. Writing starts at writeBusVariant, which wraps each value in a variant
 * and recurses likewise. Kinds without a D-Bus type travel as an (ov) struct, whose path is
 * kindPathPrefix plus a kind name; kindOf decodes these and must stay in step with the code that
 * writes them. The message keeps the position, so whatever is entered or opened must be left or
 * closed in reverse order.
 */
#include "bus_value.h"

#include "utf.h"

#include <sdbus-c++/Message.h>
#include <sdbus-c++/Types.h>

#include <cmath>
#include <cstdio>

namespace halvik::server {

using script::Array;
using script::AttributedRun;
using script::AttributedText;
using script::Color;
using script::Dictionary;
using script::TextAttributes;
using script::Value;

namespace {

template <class T>
T readItem(sdbus::Message& message) {
    T item{};
    message >> item;
    return item;
}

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
    case 's': return toUtf16(readItem<std::string>(message));
    case 'o': return toUtf16(readItem<sdbus::ObjectPath>(message));
    case 'g': return toUtf16(readItem<sdbus::Signature>(message));
    case 'h': throw BusValueError("file descriptors cannot be job values");
    default: throw BusValueError(std::string("unknown D-Bus type '") + type + "'");
    }
}

// The type of the next item inside the current container; '\0' at its end.
char peekType(sdbus::Message& message, std::string& contents) {
    std::string type;
    message.peekType(type, contents);
    return type.empty() ? '\0' : type[0];
}

// `elementSignature` lacks the array's own 'a': "y", "{sv}" or "s". The kind of the result follows
// from it before anything is read, so an empty ay is still data and an empty a{sv} still a
// dictionary.
Value readArray(sdbus::Message& message, const std::string& elementSignature) {
    message.enterContainer(elementSignature);
    std::string contents;
    Value result;
    if (elementSignature == "y") {
        script::Data bytes;
        while (peekType(message, contents) != '\0') bytes.push_back(readItem<uint8_t>(message));
        result = Value(std::move(bytes));
    } else if (elementSignature.front() == '{') {
        const std::string entrySignature = elementSignature.substr(1, elementSignature.size() - 2);
        Dictionary dictionary;
        while (peekType(message, contents) != '\0') {
            message.enterDictEntry(entrySignature);
            // The key comes first in the message. Two statements keep that order, which the
            // arguments of a single call would not guarantee.
            Value key = readBusValue(message);
            Value value = readBusValue(message);
            message.exitDictEntry();
            dictionary.set(std::move(key), std::move(value));
        }
        result = Value(std::move(dictionary));
    } else {
        Array elements;
        while (peekType(message, contents) != '\0') elements.push_back(readBusValue(message));
        result = Value(std::move(elements));
    }
    // A container can be left only when it has been read to its end, which is why the loops above
    // run until the peek gives '\0'.
    message.exitContainer();
    return result;
}

// --- the special kinds ---------------------------------------------------------------------

const Value* field(const Dictionary& dictionary, std::u16string_view key) {
    // The result is null for a missing key, which lets the callers tell a missing field from one
    // of the wrong kind.
    return dictionary.find(Value(key));
}

// A number may arrive as integer, unsigned or real, so 3 and 3.0 count the same here; a boolean or
// a text gives nothing.
std::optional<double> numberOf(const Value& value) {
    if (const auto* n = value.getIf<int64_t>()) return static_cast<double>(*n);
    if (const auto* n = value.getIf<uint64_t>()) return static_cast<double>(*n);
    if (const auto* n = value.getIf<double>()) return *n;
    return std::nullopt;
}

// A null `value` stands for a missing field and throws like one of the wrong kind. 7 and 7.0 give
// 7, while -1, 7.5 and 4294967296 throw; NaN fails the trunc comparison, being unequal to itself.
// Only a number that has passed may be cast, since the conversion is undefined for one out of
// range.
uint32_t codeUnitsOf(const Value* value, const char* what) {
    std::optional<double> number = value ? numberOf(*value) : std::nullopt;
    if (!number || *number < 0 || *number > UINT32_MAX || std::trunc(*number) != *number)
        throw BusValueError(std::string("an attributed text run needs a whole \"") + what + "\" >= 0");
    return static_cast<uint32_t>(*number);
}

// Absent means false, but a present value must be a boolean: 0 and 1 are not converted.
bool flagOf(const Dictionary& run, std::u16string_view key) {
    const Value* value = field(run, key);
    if (!value) return false;
    if (const bool* flag = value->getIf<bool>()) return *flag;
    throw BusValueError("an attributed text flag must be a boolean");
}

std::optional<std::u16string> textOf(const Dictionary& run, std::u16string_view key) {
    const Value* value = field(run, key);
    if (!value) return std::nullopt;
    if (const auto* text = value->getIf<std::u16string>()) return *text;
    throw BusValueError("an attributed text font name or link must be a text");
}

std::optional<Color> colorOf(const Dictionary& run, std::u16string_view key) {
    std::optional<std::u16string> text = textOf(run, key);
    if (!text) return std::nullopt;
    std::string hex = toUtf8(*text);
    unsigned r = 0, g = 0, b = 0, a = 255;
    // %n stores how many characters were read, once the pattern before it has matched. For
    // "#ff800g" three numbers are read, the last one as 0, but `used` is 6 and not 7, so the text
    // is refused. With six digits alpha keeps its preset 255.
    int used = 0;
    bool ok = hex.size() == 7 ? std::sscanf(hex.c_str(), "#%2x%2x%2x%n", &r, &g, &b, &used) == 3
            : hex.size() == 9 ? std::sscanf(hex.c_str(), "#%2x%2x%2x%2x%n", &r, &g, &b, &a, &used) == 4
                              : false;
    if (!ok || static_cast<size_t>(used) != hex.size())
        throw BusValueError("a colour must be \"#rrggbb\" or \"#rrggbbaa\"");
    return Color{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), static_cast<uint8_t>(a)};
}

AttributedRun runOf(const Value& value) {
    const auto* run = value.getIf<Dictionary>();
    if (!run) throw BusValueError("an attributed text run must be a dictionary");
    TextAttributes attributes;
    attributes.bold = flagOf(*run, u"bold");
    attributes.italic = flagOf(*run, u"italic");
    attributes.underline = flagOf(*run, u"underline");
    attributes.strikethrough = flagOf(*run, u"strikethrough");
    attributes.fontName = textOf(*run, u"fontName");
    if (const Value* size = field(*run, u"fontSize")) {
        attributes.fontSize = numberOf(*size);
        if (!attributes.fontSize) throw BusValueError("an attributed text font size must be a number");
    }
    attributes.foregroundColor = colorOf(*run, u"foregroundColor");
    attributes.backgroundColor = colorOf(*run, u"backgroundColor");
    attributes.link = textOf(*run, u"link");
    // These two are required, unlike the attributes above. A braced list is evaluated from left to
    // right, so location is checked before length.
    return {{codeUnitsOf(field(*run, u"location"), "location"), codeUnitsOf(field(*run, u"length"), "length")},
            std::move(attributes)};
}

Value attributedTextOf(const Value& content) {
    const auto* form = content.getIf<Dictionary>();
    // Null passes down the chain, so one check covers a content that is no dictionary, a missing
    // "string" and one that is not a text. After it `form` is known to be set.
    const Value* string = form ? field(*form, u"string") : nullptr;
    const auto* text = string ? string->getIf<std::u16string>() : nullptr;
    if (!text) throw BusValueError("attributed text needs a \"string\" text");
    AttributedText result{*text, {}};
    if (const Value* runs = field(*form, u"runs")) {
        const auto* list = runs->getIf<Array>();
        if (!list) throw BusValueError("the \"runs\" of attributed text must be an array");
        for (const Value& run : *list) result.runs.push_back(runOf(run));
    }
    return Value(std::move(result));
}

// Rebuilds a dictionary from pairs such as [[1, "a"], ["b", 2]], setting them in the order of the
// array. Keys and values are copied, as the content is const and stays with the caller.
Value dictionaryOf(const Value& content) {
    const auto* pairs = content.getIf<Array>();
    if (!pairs) throw BusValueError("a dictionary form must be an array of key, value pairs");
    Dictionary dictionary;
    for (const Value& pair : *pairs) {
        const auto* entry = pair.getIf<Array>();
        if (!entry || entry->size() != 2) throw BusValueError("a dictionary entry must be a key and a value");
        dictionary.set((*entry)[0], (*entry)[1]);
    }
    return Value(std::move(dictionary));
}

// `kind` is what follows the prefix in the path and is compared exactly, upper and lower case
// included. Null is accepted with whatever content came along.
Value kindOf(std::string_view kind, const Value& content) {
    if (kind == "Null") return Value(script::Null{});
    if (kind == "Date") {
        std::optional<double> seconds = numberOf(content);
        if (!seconds) throw BusValueError("a date must be a number of seconds since 1970");
        return Value(script::Date::fromUnixTime(*seconds));
    }
    if (kind == "URL") {
        const auto* text = content.getIf<std::u16string>();
        if (!text) throw BusValueError("a URL must be a text");
        return Value(script::Url{*text});
    }
    if (kind == "Set") {
        const auto* members = content.getIf<Array>();
        if (!members) throw BusValueError("a set must be an array of its members");
        return Value(script::Set(*members));
    }
    if (kind == "AttributedText") return attributedTextOf(content);
    if (kind == "Dictionary") return dictionaryOf(content);
    throw BusValueError("unknown kind " + std::string(kindPathPrefix) + std::string(kind));
}

Value readStruct(sdbus::Message& message, const std::string& memberSignature) {
    message.enterStruct(memberSignature);
    Value result;
    if (memberSignature == "ov") {
        const std::string path = readItem<sdbus::ObjectPath>(message);
        Value content = readBusValue(message);
        // A path outside the prefix makes an ordinary array: "/a/b" with 5 becomes the text "/a/b"
        // and 5. Under the prefix an unknown name is an error instead. `path` must outlive the
        // call, because the kind name is a view into it.
        result = path.starts_with(kindPathPrefix) ? kindOf(std::string_view(path).substr(kindPathPrefix.size()), content)
                                                  : Value(Array{Value(toUtf16(path)), std::move(content)});
    } else {
        // The members may differ in type, so each is read by peeking at it in turn: "(sib)" gives
        // an array of a text, an integer and a boolean.
        Array members;
        std::string contents;
        while (peekType(message, contents) != '\0') members.push_back(readBusValue(message));
        result = Value(std::move(members));
    }
    message.exitStruct();
    return result;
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

// `kind` has to be legal as the end of an object path, so only letters, digits and underscores can
// be used in a kind's name.
void writeKind(sdbus::Message& message, std::string_view kind, const Value& content) {
    message.openVariant("(ov)");
    message.openStruct("ov");
    message << sdbus::ObjectPath(std::string(kindPathPrefix) + std::string(kind));
    writeBusVariant(message, content);
    message.closeStruct();
    message.closeVariant();
}

// Key must be the type of each key in the dictionary, established with allKeysAre beforehand,
// because the result of getIf is dereferenced directly.
template <class Key>
void writeDictionary(sdbus::Message& message, const char* entrySignature, const Dictionary& dictionary) {
    // The entry type is needed in three spellings: for "sv" the variant holds "a{sv}", the array's
    // element is "{sv}" and the entry itself is opened with "sv".
    message.openVariant(std::string("a{") + entrySignature + "}");
    message.openContainer(std::string("{") + entrySignature + "}");
    for (const auto& [key, value] : dictionary.entries()) {
        message.openDictEntry(entrySignature);
        if constexpr (std::is_same_v<Key, std::u16string>)
            message << toUtf8(*key.template getIf<std::u16string>());
        else
            message << *key.template getIf<Key>();
        writeBusVariant(message, value);
        message.closeDictEntry();
    }
    message.closeContainer();
    message.closeVariant();
}

// Holds for an empty dictionary too. Text keys are the first test in writeBusVariant, so an empty
// dictionary goes out as a{sv}.
template <class Key>
bool allKeysAre(const Dictionary& dictionary) {
    for (const auto& entry : dictionary.entries())
        if (!entry.first.template getIf<Key>()) return false;
    return true;
}

// Leaves out alpha 255, which colorOf assumes for six digits, whereas alpha 128 adds "80". Ten
// bytes hold the longest text, nine characters, and its terminator.
std::u16string colorText(const Color& color) {
    char hex[10];
    if (color.alpha == 255)
        std::snprintf(hex, sizeof hex, "#%02x%02x%02x", color.red, color.green, color.blue);
    else
        std::snprintf(hex, sizeof hex, "#%02x%02x%02x%02x", color.red, color.green, color.blue, color.alpha);
    return toUtf16(hex);
}

Value runForm(const AttributedRun& run) {
    Dictionary form;
    form.set(u"location", run.range.location);
    form.set(u"length", run.range.length);
    const TextAttributes& a = run.attributes;
    // Only flags that are set are written, as flagOf takes a missing one for false.
    for (auto [key, flag] : {std::pair{u"bold", a.bold}, std::pair{u"italic", a.italic},
                             std::pair{u"underline", a.underline}, std::pair{u"strikethrough", a.strikethrough}})
        if (flag) form.set(key, true);
    if (a.fontName) form.set(u"fontName", *a.fontName);
    if (a.fontSize) form.set(u"fontSize", *a.fontSize);
    if (a.foregroundColor) form.set(u"foregroundColor", colorText(*a.foregroundColor));
    if (a.backgroundColor) form.set(u"backgroundColor", colorText(*a.backgroundColor));
    if (a.link) form.set(u"link", *a.link);
    return Value(std::move(form));
}

Value attributedForm(const AttributedText& text) {
    Array runs;
    for (const AttributedRun& run : text.runs) runs.push_back(runForm(run));
    Dictionary form;
    form.set(u"string", text.string);
    form.set(u"runs", std::move(runs));
    return Value(std::move(form));
}

// For keys that are neither all texts nor all signed integers: a D-Bus dictionary has one key
// type, whereas in an array of pairs each key keeps its own.
Value dictionaryForm(const Dictionary& dictionary) {
    Array pairs;
    for (const auto& [key, value] : dictionary.entries()) pairs.push_back(Array{key, value});
    return Value(std::move(pairs));
}

}  // namespace

// Peels variants by calling itself, so a variant inside a variant that holds 5 gives plain 5. The
// peek reports a struct as 'r', not as the '(' of its signature.
Value readBusValue(sdbus::Message& message) {
    std::string contents;
    switch (char type = peekType(message, contents)) {
    case '\0': throw BusValueError("a value is missing");
    case 'v': {
        message.enterVariant(contents);
        Value value = readBusValue(message);
        message.exitVariant();
        return value;
    }
    case 'a': return readArray(message, contents);
    case 'r': return readStruct(message, contents);
    default: return readBasic(message, type);
    }
}

// A kind without a case here would append nothing and leave its container one item short, so a
// kind added to Value needs a case, and a branch in kindOf if it travels as a struct.
void writeBusVariant(sdbus::Message& message, const Value& value) {
    switch (value.kind()) {
    case Value::Kind::null: return writeKind(message, "Null", Value(u""));
    case Value::Kind::boolean: return writeBasic(message, "b", *value.getIf<bool>());
    case Value::Kind::integer: return writeBasic(message, "x", *value.getIf<int64_t>());
    case Value::Kind::unsignedInteger: return writeBasic(message, "t", *value.getIf<uint64_t>());
    case Value::Kind::real: return writeBasic(message, "d", *value.getIf<double>());
    case Value::Kind::text: return writeBasic(message, "s", toUtf8(*value.getIf<std::u16string>()));
    case Value::Kind::attributedText:
        return writeKind(message, "AttributedText", attributedForm(*value.getIf<AttributedText>()));
    case Value::Kind::date: return writeKind(message, "Date", Value(value.getIf<script::Date>()->unixTime()));
    case Value::Kind::url: return writeKind(message, "URL", Value(value.getIf<script::Url>()->absoluteString));
    case Value::Kind::data:
        message.openVariant("ay");
        message << *value.getIf<script::Data>();
        message.closeVariant();
        return;
    case Value::Kind::array: return writeArray(message, *value.getIf<Array>());
    case Value::Kind::set: return writeKind(message, "Set", Value(value.getIf<script::Set>()->members()));
    case Value::Kind::dictionary: {
        const Dictionary& dictionary = *value.getIf<Dictionary>();
        // Keys 1 and "a" together, or unsigned keys, fail both tests and fall to the array of
        // pairs.
        if (allKeysAre<std::u16string>(dictionary)) return writeDictionary<std::u16string>(message, "sv", dictionary);
        if (allKeysAre<int64_t>(dictionary)) return writeDictionary<int64_t>(message, "xv", dictionary);
        return writeKind(message, "Dictionary", dictionaryForm(dictionary));
    }
    case Value::Kind::descriptor: throw BusValueError("a descriptor cannot be sent on the bus");
    }
}

}  // namespace halvik::server
