// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "spool/value_codec.h"

#include "spool/generalized_utf8.h"

#include <bit>
#include <limits>
#include <variant>
#include <vector>

namespace halvik::server::detail {

using script::AttributedRun;
using script::AttributedText;
using script::Color;
using script::Dictionary;
using script::TextAttributes;
using script::Value;

namespace {

// The byte before each value, naming its kind.
enum class Tag : uint8_t {
    // These numbers are the stored format: writeOne emits them and readOne switches on them, so
    // renumbering one makes bytes already written read back as another kind. The two booleans have
    // a tag each and no payload.
    null = 0,
    falseFlag = 1,
    trueFlag = 2,
    integer = 3,
    unsignedInteger = 4,
    real = 5,
    text = 6,
    attributedText = 7,
    date = 8,
    url = 9,
    data = 10,
    array = 11,
    set = 12,
    dictionary = 13,
};

// The attribute bits of a run: which flags are set and which optional attributes follow.
namespace run {
// One bit per attribute: a bold, underlined run with a link has 1 + 4 + 256 = 261. The four lowest
// bits are the whole attribute; the five from fontName up announce a payload that follows the
// bits.
constexpr uint64_t bold = 1;
constexpr uint64_t italic = 2;
constexpr uint64_t underline = 4;
constexpr uint64_t strikethrough = 8;
constexpr uint64_t fontName = 16;
constexpr uint64_t fontSize = 32;
constexpr uint64_t foregroundColor = 64;
constexpr uint64_t backgroundColor = 128;
constexpr uint64_t link = 256;
// The sum of the nine bits above. readRun refuses bits outside it, so an attribute added to the
// list must be added here too.
constexpr uint64_t allAttributes = 511;
}  // namespace run

// The low bit of a text's length word: set for UTF-16 code units, clear for UTF-8 bytes.
constexpr uint64_t utf16Form = 1;

std::string nestingTooDeep() { return "containers nested deeper than " + std::to_string(maximumNesting); }

void writeColor(ByteWriter& out, const Color& color) {
    out.byte(color.red);
    out.byte(color.green);
    out.byte(color.blue);
    out.byte(color.alpha);
}

// An optional attribute sets its bit by being present, whatever it holds: an empty font name still
// gets its bit, and its text still follows.
uint64_t attributeBits(const TextAttributes& attributes) {
    return (attributes.bold ? run::bold : 0) | (attributes.italic ? run::italic : 0) |
           (attributes.underline ? run::underline : 0) | (attributes.strikethrough ? run::strikethrough : 0) |
           (attributes.fontName ? run::fontName : 0) | (attributes.fontSize ? run::fontSize : 0) |
           (attributes.foregroundColor ? run::foregroundColor : 0) |
           (attributes.backgroundColor ? run::backgroundColor : 0) | (attributes.link ? run::link : 0);
}

// Writes the string, the number of runs, then for each run its location, length, attribute bits
// and announced payloads.
void writeAttributedText(ByteWriter& out, const AttributedText& text) {
    writeText(out, text.string);
    out.varint(text.runs.size());
    for (const AttributedRun& run : text.runs) {
        const TextAttributes& attributes = run.attributes;
        out.varint(run.range.location);
        out.varint(run.range.length);
        out.varint(attributeBits(attributes));
        // The payloads carry no tags of their own. They go out in ascending order of their bits,
        // and readRun must take them in that same order.
        if (attributes.fontName) writeText(out, *attributes.fontName);
        if (attributes.fontSize) out.fixed64(std::bit_cast<uint64_t>(*attributes.fontSize));
        if (attributes.foregroundColor) writeColor(out, *attributes.foregroundColor);
        if (attributes.backgroundColor) writeColor(out, *attributes.backgroundColor);
        if (attributes.link) writeText(out, *attributes.link);
    }
}

// A container whose members are being written: those of an array or a set, or the keys and
// values of a dictionary, which alternate.
class MembersToWrite {
public:
    // Keeps a pointer into the vector and copies nothing, so the vector must stay alive and
    // unchanged until the last member is taken.
    explicit MembersToWrite(const std::vector<Value>& members) : values_(members.data()), count_(members.size()) {}
    // Each entry counts twice, as a key and a value: three entries make a count of 6.
    explicit MembersToWrite(const std::vector<Dictionary::Entry>& entries)
        : entries_(entries.data()), count_(2 * entries.size()) {}

    [[nodiscard]] bool done() const { return next_ == count_; }
    // Must not be called once done() is true, since nothing here checks the bound. For a
    // dictionary, positions 0 and 1 are the key and value of entry 0, and position 5 is the value
    // of entry 2.
    const Value& take() {
        const size_t at = next_++;
        if (values_) return values_[at];
        return at % 2 == 0 ? entries_[at / 2].first : entries_[at / 2].second;
    }

private:
    // The constructor sets one of the two pointers, and take() tells the container's form by
    // whether this one is null.
    const Value* values_ = nullptr;
    const Dictionary::Entry* entries_ = nullptr;
    size_t count_ = 0;
    size_t next_ = 0;
};

// What a value holds, where a switch on its kind has said what that is.
template <class T>
const T& held(const Value& value) {
    const T* content = value.getIf<T>();
    // T has to match the kind the switch found. A mismatch is undefined behaviour and not a
    // reported error, so a case must name exactly the type its kind holds.
    if (content == nullptr) __builtin_unreachable();
    return *content;
}

// Writes a scalar whole, or a container's tag and count, opening it when it has members.
bool writeOne(ByteWriter& out, const Value& value, std::vector<MembersToWrite>& open, std::string& reason) {
    auto tag = [&out](Tag kind) { out.byte(static_cast<uint8_t>(kind)); };
    auto container = [&](Tag kind, const auto& members) {
        // Tested before the tag is written, and for empty containers too: with 10,000 containers
        // open, even an empty array is refused. readOne makes the same test, which keeps the two
        // directions in agreement.
        if (open.size() == maximumNesting) {
            reason = nestingTooDeep();
            return false;
        }
        tag(kind);
        // For a dictionary this is the number of entries, not of keys and values together; the
        // reader doubles it.
        out.varint(members.size());
        // An empty container is complete with its zero count, so no entry is opened for it.
        if (!members.empty()) open.emplace_back(members);
        return true;
    };
    // No default: the compiler names any kind that gains no case here.
    switch (value.kind()) {
        case Value::Kind::null: tag(Tag::null); break;
        case Value::Kind::boolean: tag(held<bool>(value) ? Tag::trueFlag : Tag::falseFlag); break;
        case Value::Kind::integer:
            tag(Tag::integer);
            // The cast keeps the two's complement bits, so -1 goes out as 64 set bits and the
            // reader's cast back gives -1 again.
            out.fixed64(static_cast<uint64_t>(held<int64_t>(value)));
            break;
        case Value::Kind::unsignedInteger:
            tag(Tag::unsignedInteger);
            out.fixed64(held<uint64_t>(value));
            break;
        case Value::Kind::real:
            tag(Tag::real);
            out.fixed64(std::bit_cast<uint64_t>(held<double>(value)));
            break;
        case Value::Kind::text:
            tag(Tag::text);
            writeText(out, held<std::u16string>(value));
            break;
        case Value::Kind::attributedText:
            tag(Tag::attributedText);
            writeAttributedText(out, held<AttributedText>(value));
            break;
        case Value::Kind::date:
            tag(Tag::date);
            out.fixed64(std::bit_cast<uint64_t>(held<script::Date>(value).timeIntervalSinceReferenceDate));
            break;
        case Value::Kind::url:
            tag(Tag::url);
            writeText(out, held<script::Url>(value).absoluteString);
            break;
        case Value::Kind::data: {
            const script::Data& bytes = held<script::Data>(value);
            tag(Tag::data);
            out.varint(bytes.size());
            out.raw({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
            break;
        }
        case Value::Kind::array: return container(Tag::array, held<script::Array>(value));
        case Value::Kind::set: return container(Tag::set, held<script::Set>(value).members());
        case Value::Kind::dictionary: return container(Tag::dictionary, held<Dictionary>(value).entries());
        // A descriptor at any depth ends up here, and fails the whole value and not just the
        // container around it.
        case Value::Kind::descriptor: reason = "a descriptor cannot be written to a job file"; return false;
    }
    return true;
}

// Every 64-bit pattern is accepted, infinities and NaNs included; the result is empty only when
// the reader fails.
std::optional<double> readReal(ByteReader& in) {
    uint64_t bits = 0;
    if (!in.fixed64(bits)) return std::nullopt;
    return std::bit_cast<double>(bits);
}

std::optional<Color> readColor(ByteReader& in) {
    Color color;
    if (!in.byte(color.red) || !in.byte(color.green) || !in.byte(color.blue) || !in.byte(color.alpha)) {
        return std::nullopt;
    }
    return color;
}

std::optional<AttributedRun> readRun(ByteReader& in) {
    // Taken before the first number, so that errors found after all three are read still point at
    // the beginning of the run.
    const size_t start = in.position();
    uint64_t location = 0, length = 0, bits = 0;
    if (!in.varint(location) || !in.varint(length) || !in.varint(bits)) return std::nullopt;
    constexpr uint64_t largestIndex = std::numeric_limits<uint32_t>::max();
    // The numbers arrive with up to 64 bits but are stored in 32. Without this test the casts
    // below would wrap, and a location of 4294967296 would become 0.
    if (location > largestIndex || length > largestIndex) {
        in.failAt(start, "a run reaching past 32-bit indexes");
        return std::nullopt;
    }
    // An unknown bit, such as 512, could announce a payload of unknown size, after which the next
    // run could not be found. The run is therefore refused, not read with the bit ignored.
    if ((bits & ~run::allAttributes) != 0) {
        in.failAt(start, "unknown run attributes");
        return std::nullopt;
    }
    AttributedRun read{{static_cast<uint32_t>(location), static_cast<uint32_t>(length)}, {}};
    TextAttributes& attributes = read.attributes;
    attributes.bold = (bits & run::bold) != 0;
    attributes.italic = (bits & run::italic) != 0;
    attributes.underline = (bits & run::underline) != 0;
    attributes.strikethrough = (bits & run::strikethrough) != 0;
    // Each of these lines assigns and tests at once: the attribute takes what was read, and an
    // empty result means that the reader has failed.
    if ((bits & run::fontName) && !(attributes.fontName = readText(in))) return std::nullopt;
    if ((bits & run::fontSize) && !(attributes.fontSize = readReal(in))) return std::nullopt;
    if ((bits & run::foregroundColor) && !(attributes.foregroundColor = readColor(in))) return std::nullopt;
    if ((bits & run::backgroundColor) && !(attributes.backgroundColor = readColor(in))) return std::nullopt;
    if ((bits & run::link) && !(attributes.link = readText(in))) return std::nullopt;
    return read;
}

std::optional<AttributedText> readAttributedText(ByteReader& in) {
    std::optional<std::u16string> string = readText(in);
    uint64_t runCount = 0;
    if (!string || !in.varint(runCount)) return std::nullopt;
    AttributedText text{std::move(*string), {}};
    // No room is kept for the count: a run takes three bytes at least, and a false count fails
    // at the end of the bytes.
    for (uint64_t i = 0; i < runCount; ++i) {
        std::optional<AttributedRun> run = readRun(in);
        if (!run) return std::nullopt;
        text.runs.push_back(std::move(*run));
    }
    return text;
}

// A container whose members are being read, and where its tag lies.
class MembersBeingRead {
public:
    // The doubling cannot overflow, because readOne has already held a dictionary's count to half
    // the bytes left.
    MembersBeingRead(Tag kind, uint64_t count, size_t start)
        : left_(kind == Tag::dictionary ? 2 * count : count), start_(start) {
        // The variant starts out holding its first alternative, an empty array, so only the other
        // two kinds need to be put in place.
        if (kind == Tag::set) members_.emplace<script::Set>();
        if (kind == Tag::dictionary) members_.emplace<Dictionary>();
    }

    // Adds the member whose tag lies at `memberStart`; false after failing `in` for a repeated set
    // member or dictionary key, which the writer never makes.
    bool add(Value member, ByteReader& in, size_t memberStart) {
        // Must not be called on a complete container: the unsigned count would wrap past zero and
        // complete() would stay false.
        --left_;
        if (auto* array = std::get_if<script::Array>(&members_)) {
            array->push_back(std::move(member));
            return true;
        }
        if (auto* set = std::get_if<script::Set>(&members_)) {
            return set->insert(std::move(member)) || in.failAt(memberStart, "a repeated set member");
        }
        auto& dictionary = std::get<Dictionary>(members_);
        // With no key waiting, this member is a key. It is looked up now, before its value is
        // read, so that a repetition is reported where the key lies.
        if (!key_) {
            if (dictionary.find(member)) return in.failAt(memberStart, "a repeated dictionary key");
            key_ = std::move(member);
            return true;
        }
        dictionary.set(std::move(*key_), std::move(member));
        // Moving out of an optional leaves it engaged. Without the reset, the next key would be
        // taken for another value.
        key_.reset();
        return true;
    }
    [[nodiscard]] bool complete() const { return left_ == 0; }
    [[nodiscard]] size_t start() const { return start_; }
    // Moves the members out, so it is called once, when the container is complete and about to be
    // dropped.
    Value finish() {
        return std::visit([](auto& members) { return Value(std::move(members)); }, members_);
    }

private:
    uint64_t left_;  // members still to come; a dictionary counts its keys and values
    size_t start_;
    std::variant<script::Array, script::Set, Dictionary> members_;
    std::optional<Value> key_;  // a dictionary's key whose value comes next
};

// Reads the value whose tag is next: the finished value, or std::nullopt after opening a
// container that has members (pushed on `open`) or after a failure (the reader holds it).
std::optional<Value> readOne(ByteReader& in, std::vector<MembersBeingRead>& open) {
    const size_t start = in.position();
    uint8_t tag = 0;
    if (!in.byte(tag)) return std::nullopt;
    // The enum's underlying type is fixed, so casting any byte to it is defined. A byte that
    // matches no case leaves the switch and fails below.
    switch (static_cast<Tag>(tag)) {
        case Tag::null: return Value();
        case Tag::falseFlag: return Value(false);
        case Tag::trueFlag: return Value(true);
        case Tag::integer:
        case Tag::unsignedInteger: {
            uint64_t bits = 0;
            if (!in.fixed64(bits)) return std::nullopt;
            return static_cast<Tag>(tag) == Tag::integer ? Value(static_cast<int64_t>(bits)) : Value(bits);
        }
        case Tag::real:
        case Tag::date: {
            const std::optional<double> real = readReal(in);
            if (!real) return std::nullopt;
            return static_cast<Tag>(tag) == Tag::real ? Value(*real) : Value(script::Date{*real});
        }
        case Tag::text:
        case Tag::url: {
            std::optional<std::u16string> text = readText(in);
            if (!text) return std::nullopt;
            return static_cast<Tag>(tag) == Tag::text ? Value(std::move(*text)) : Value(script::Url{std::move(*text)});
        }
        case Tag::attributedText: {
            std::optional<AttributedText> text = readAttributedText(in);
            if (!text) return std::nullopt;
            return Value(std::move(*text));
        }
        case Tag::data: {
            uint64_t size = 0;
            std::string_view bytes;
            if (!in.varint(size) || !in.take(size, bytes)) return std::nullopt;
            // Copies the bytes, as `bytes` is only a view.
            return Value(script::Data(bytes.begin(), bytes.end()));
        }
        case Tag::array:
        case Tag::set:
        case Tag::dictionary: {
            uint64_t count = 0;
            if (!in.varint(count)) return std::nullopt;
            // A member takes a byte at least: a count the bytes left cannot hold is refused
            // before anything is kept for it.
            const uint64_t bytesPerMember = static_cast<Tag>(tag) == Tag::dictionary ? 2 : 1;
            // Dividing the bytes left, instead of multiplying the count, avoids overflow. With 5
            // bytes left a dictionary may claim 5 / 2 = 2 entries, and a count of 3 is refused.
            if (count > in.remaining() / bytesPerMember) {
                in.failAt(start, "more members than bytes left");
                return std::nullopt;
            }
            if (open.size() == maximumNesting) {
                in.failAt(start, nestingTooDeep());
                return std::nullopt;
            }
            MembersBeingRead container(static_cast<Tag>(tag), count, start);
            // An empty container is returned finished. If it were opened, the next value would be
            // added to a container that expects none.
            if (container.complete()) return container.finish();
            open.push_back(std::move(container));
            return std::nullopt;
        }
    }
    // Every case returns, so only bytes from 14 up, which name no kind, get here.
    in.failAt(start, "unknown value kind " + std::to_string(tag));
    return std::nullopt;
}

}  // namespace

// Equal lengths go to UTF-8. Two ASCII letters take 2 bytes against 4, giving UTF-8 with length
// word 4; a single U+4E2D takes 3 against 2, giving UTF-16 with length word 3.
void writeText(ByteWriter& out, std::u16string_view text) {
    const size_t utf8Length = generalizedUtf8Length(text);
    if (utf8Length <= 2 * text.size()) {
        out.varint(uint64_t{utf8Length} << 1);
        encodeGeneralizedUtf8(text, out.extend(utf8Length));
        return;
    }
    // Here the length counts code units, while the UTF-8 form counts bytes.
    out.varint((uint64_t{text.size()} << 1) | utf16Form);
    char* bytes = out.extend(2 * text.size());
    // The low byte goes first whatever the machine's own byte order: U+4E2D becomes 2D 4E.
    for (const char16_t unit : text) {
        *bytes++ = static_cast<char>(unit & 0xFF);
        *bytes++ = static_cast<char>(unit >> 8);
    }
}

std::optional<std::string> writeValue(ByteWriter& out, const Value& value) {
    std::vector<MembersToWrite> open;
    std::string reason;
    // `next` points into the value being written, not into `open`, so it stays valid when that
    // list grows or shrinks. On failure, the bytes already written stay in `out`.
    for (const Value* next = &value;; next = &open.back().take()) {
        if (!writeOne(out, *next, open, reason)) return reason;
        while (!open.empty() && open.back().done()) open.pop_back();
        // Nothing is left open: the outermost value was a scalar or an empty container, or its
        // last member has just been written.
        if (open.empty()) return std::nullopt;
    }
}

std::optional<std::u16string> readText(ByteReader& in) {
    const size_t start = in.position();
    uint64_t word = 0;
    if (!in.varint(word)) return std::nullopt;
    const bool utf16 = (word & utf16Form) != 0;
    const uint64_t length = word >> 1;  // below 2^63, so twice it fits too
    std::string_view bytes;
    if (!in.take(utf16 ? 2 * length : length, bytes)) return std::nullopt;
    if (!utf16) {
        std::optional<std::u16string> text = decodeGeneralizedUtf8(bytes);
        if (!text) in.failAt(start, "a text that is not UTF-8");
        return text;
    }
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
        // The casts to uint8_t matter where char is signed: a low byte of E9 would otherwise
        // extend its sign and overwrite the high byte with ones.
        text[i] =
            static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    }
    return text;
}

std::optional<Value> readValue(ByteReader& in) {
    std::vector<MembersBeingRead> open;
    for (;;) {
        // The position of the tag about to be read, kept so that add() can point at a repeated
        // member or key.
        size_t start = in.position();
        std::optional<Value> value = readOne(in, open);
        // Must come before the test of `value`, which is empty both after a failure and after a
        // container was opened.
        if (in.failed()) return std::nullopt;
        if (!value) continue;  // a container was opened: its members come next
        // Hand the finished value to its container, and each container that this completes to
        // the one around it.
        for (;;) {
            // The outermost value is finished. Bytes after it are left unread for the caller.
            if (open.empty()) return value;
            MembersBeingRead& container = open.back();
            if (!container.add(std::move(*value), in, start)) return std::nullopt;
            if (!container.complete()) break;
            // Both calls must precede pop_back, which destroys what `container` refers to. From
            // here the container is itself the member, so an error in the next round points at its
            // tag.
            start = container.start();
            value = container.finish();
            open.pop_back();
        }
    }
}

}  // namespace halvik::server::detail
