// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/script/descriptor.h"

#include "descriptor_payload.h"

#include <algorithm>
#include <cstring>

namespace halvik::script {

namespace detail {

// Moves the payloads only this one holds and that hold others into `pending`, so that their
// destruction happens in the loop below and not by recursion.
static void detachChildren(DescriptorPayload& payload, std::vector<std::shared_ptr<DescriptorPayload>>& pending) {
    // Takes a child only when this is its sole owner; a shared one outlives this payload and must
    // stay whole. Childless payloads are left in place, since destroying them cannot recurse. A
    // taken child leaves a null pointer behind, which is acceptable only because its parent is
    // being destroyed.
    auto detach = [&pending](Descriptor& child) {
        std::shared_ptr<DescriptorPayload>& childPayload = DescriptorAccess::payload(child);
        if (childPayload && childPayload.use_count() == 1 && childPayload->hasChildren()) {
            pending.push_back(std::move(childPayload));
        }
    };
    for (Descriptor& element : payload.elements) detach(element);
    for (Descriptor::Field& field : payload.fields) detach(field.second);
}

// Keeps the destruction of deeply nested lists and records from exhausting the call stack.
// Payloads without children return before the work list is made.
DescriptorPayload::~DescriptorPayload() {
    if (!hasChildren()) return;
    std::vector<std::shared_ptr<DescriptorPayload>> pending;
    detachChildren(*this, pending);
    while (!pending.empty()) {
        // Moved to a local first, so that the payload dies at the end of this pass, after its own
        // nested children have gone to `pending`. Its destructor then has no deep chain left to
        // follow.
        std::shared_ptr<DescriptorPayload> payload = std::move(pending.back());
        pending.pop_back();
        detachChildren(*payload, pending);
    }
}

}  // namespace detail

using detail::DescriptorPayload;

namespace {

// One payload serves every default-constructed descriptor, so making a null descriptor allocates
// nothing after the first. The static keeps a reference of its own, so a descriptor holding this
// payload is never its sole owner and mutablePayload copies it instead of changing it.
const std::shared_ptr<DescriptorPayload>& sharedNullPayload() {
    static const auto payload = std::make_shared<DescriptorPayload>(typeNull);
    return payload;
}

// target() returns a reference and needs an object that outlives the call when there is no target
// to give.
const Descriptor& nullDescriptor() {
    static const Descriptor descriptor;
    return descriptor;
}

}  // namespace

std::string fourCharString(FourCharCode code) {
    std::string chars(4, ' ');
    // The highest byte comes first: 0x74657874 gives "text". Bytes are copied as they are,
    // printable or not.
    for (size_t i = 0; i < 4; ++i) chars[i] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
    return chars;
}

Descriptor::Descriptor() : payload_(sharedNullPayload()) {}

Descriptor::Descriptor(std::shared_ptr<DescriptorPayload> payload) : payload_(std::move(payload)) {}

Descriptor Descriptor::text(std::u16string string) {
    auto payload = std::make_shared<DescriptorPayload>(typeText);
    payload->text = std::move(string);
    return Descriptor(std::move(payload));
}

Descriptor Descriptor::list() { return Descriptor(std::make_shared<DescriptorPayload>(typeList)); }

Descriptor Descriptor::list(std::vector<Descriptor> elements) {
    auto payload = std::make_shared<DescriptorPayload>(typeList);
    payload->elements = std::move(elements);
    return Descriptor(std::move(payload));
}

Descriptor Descriptor::record() { return Descriptor(std::make_shared<DescriptorPayload>(typeRecord)); }

Descriptor Descriptor::record(std::vector<Field> fields) {
    auto payload = std::make_shared<DescriptorPayload>(typeRecord);
    payload->fields = std::move(fields);
    return Descriptor(std::move(payload));
}

Descriptor Descriptor::withBytes(FourCharCode type, std::span<const std::byte> bytes) {
    // An empty null is represented by the shared payload, the same one the default constructor
    // uses.
    if (type == typeNull && bytes.empty()) return {};
    auto payload = std::make_shared<DescriptorPayload>(type);
    // The bytes are copied, so the caller's buffer may be released after the call.
    payload->bytes.assign(bytes.begin(), bytes.end());
    return Descriptor(std::move(payload));
}

Descriptor Descriptor::withBytes(FourCharCode type, const void* bytes, size_t length) {
    return withBytes(type, std::span<const std::byte>(static_cast<const std::byte*>(bytes), length));
}

Descriptor Descriptor::longDateTime(int64_t secondsSince1904) {
    // Stored in the machine's own byte order; longDateTimeValue copies the eight bytes back the
    // same way.
    return withBytes(typeLongDateTime, &secondsSince1904, sizeof secondsSince1904);
}

Descriptor Descriptor::integer(int64_t value) { return withBytes(typeSInt64, &value, sizeof value); }

Descriptor Descriptor::real(double value) { return withBytes(typeIEEE64BitFloatingPoint, &value, sizeof value); }

Descriptor Descriptor::boolean(bool value) {
    const uint8_t byte = value ? 1 : 0;
    return withBytes(typeBoolean, &byte, 1);
}

Descriptor Descriptor::appleEvent(FourCharCode eventClass, FourCharCode eventID, Descriptor target, int16_t returnID,
                                  int32_t transactionID) {
    auto payload = std::make_shared<DescriptorPayload>(typeAppleEvent);
    payload->event = {eventClass, eventID, returnID, transactionID};
    // The target is kept as the event's one element and the parameters go to `fields`. This lets
    // destruction and comparison walk the target like any list element, while elements() and
    // numberOfItems() do not show it.
    payload->elements.push_back(std::move(target));
    return Descriptor(std::move(payload));
}

FourCharCode Descriptor::descriptorType() const { return payload_->type; }

std::optional<std::u16string_view> Descriptor::stringValue() const {
    if (payload_->type != typeText) return std::nullopt;
    // The view points into the payload: it must not be used after the last descriptor sharing that
    // payload is gone or the text has changed.
    return std::u16string_view(payload_->text);
}

std::span<const std::byte> Descriptor::data() const { return payload_->bytes; }

std::optional<int64_t> Descriptor::longDateTimeValue() const {
    // withBytes can build this type with any number of bytes, so the length is checked before
    // eight bytes are copied out.
    if (payload_->type != typeLongDateTime || payload_->bytes.size() != sizeof(int64_t)) {
        return std::nullopt;
    }
    int64_t seconds = 0;
    std::memcpy(&seconds, payload_->bytes.data(), sizeof seconds);
    return seconds;
}

uint32_t Descriptor::numberOfItems() const {
    if (isList()) return static_cast<uint32_t>(payload_->elements.size());
    // For an event this counts the parameters; the target is not among them.
    if (isRecord() || isAppleEvent()) return static_cast<uint32_t>(payload_->fields.size());
    return 0;
}

const Descriptor* Descriptor::descriptorAtIndex(uint32_t oneBasedIndex) const {
    // Indexes run from 1 to the number of elements, so 0 has to be refused before the subtraction
    // below, where it would wrap around. The returned pointer lasts only until the list changes or
    // its payload is released.
    if (!isList() || oneBasedIndex == 0 || oneBasedIndex > payload_->elements.size()) return nullptr;
    return &payload_->elements[oneBasedIndex - 1];
}

std::span<const Descriptor> Descriptor::elements() const {
    if (!isList()) return {};
    return payload_->elements;
}

// Copy on write: each change to an existing descriptor must go through here. After b = a both
// share one payload; changing b finds a use count of 2, gives b its own copy and leaves a as it
// was. The copy is shallow, so nested descriptors stay shared until they are changed themselves.
// Pointers and views taken from this descriptor earlier may go on showing the old payload.
DescriptorPayload& Descriptor::mutablePayload() {
    if (payload_.use_count() != 1) payload_ = std::make_shared<DescriptorPayload>(*payload_);
    return *payload_;
}

void Descriptor::insertDescriptor(Descriptor element, uint32_t oneBasedIndex) {
    // Checked before mutablePayload, so a call on another type neither changes nor copies
    // anything.
    if (!isList()) return;
    auto& elements = mutablePayload().elements;
    // Index 0 and indexes past the end append. In a list of three, index 2 makes the new element
    // the second and index 4 makes it the fourth.
    if (oneBasedIndex == 0 || oneBasedIndex > elements.size()) {
        elements.push_back(std::move(element));
    } else {
        elements.insert(elements.begin() + (oneBasedIndex - 1), std::move(element));
    }
}

// Replacing keeps the field's place in the order, which matters because equality compares fields
// by position.
static void setField(std::vector<Descriptor::Field>& fields, Descriptor value, FourCharCode keyword) {
    auto found = std::find_if(fields.begin(), fields.end(),
                              [keyword](const Descriptor::Field& f) { return f.first == keyword; });
    if (found != fields.end()) {
        found->second = std::move(value);
    } else {
        fields.emplace_back(keyword, std::move(value));
    }
}

// The first match wins. That decides the result when record(fields) was given a keyword twice, as
// it stores the fields unchecked; setField picks the same one to replace.
static const Descriptor* findField(std::span<const Descriptor::Field> fields, FourCharCode keyword) {
    for (const auto& field : fields) {
        if (field.first == keyword) return &field.second;
    }
    return nullptr;
}

void Descriptor::setDescriptor(Descriptor value, FourCharCode keyword) {
    // Only records take fields this way; an event's parameters go through setParamDescriptor,
    // although both live in `fields`. The value is dropped for other types.
    if (isRecord()) setField(mutablePayload().fields, std::move(value), keyword);
}

const Descriptor* Descriptor::descriptorForKeyword(FourCharCode keyword) const {
    return isRecord() ? findField(payload_->fields, keyword) : nullptr;
}

std::span<const Descriptor::Field> Descriptor::fields() const { return payload_->fields; }

FourCharCode Descriptor::eventClass() const { return payload_->event.eventClass; }
FourCharCode Descriptor::eventID() const { return payload_->event.eventID; }
int16_t Descriptor::returnID() const { return payload_->event.returnID; }
int32_t Descriptor::transactionID() const { return payload_->event.transactionID; }

const Descriptor& Descriptor::target() const { return isAppleEvent() ? payload_->elements.front() : nullDescriptor(); }

void Descriptor::setParamDescriptor(Descriptor value, FourCharCode keyword) {
    if (isAppleEvent()) setField(mutablePayload().fields, std::move(value), keyword);
}

const Descriptor* Descriptor::paramDescriptorForKeyword(FourCharCode keyword) const {
    return isAppleEvent() ? findField(payload_->fields, keyword) : nullptr;
}

// Compares deeply with a work list, so nesting depth does not use call stack. Content is compared
// as stored bytes: the integer 1 and the real 1.0 differ by type, and the reals 0.0 and -0.0 by
// their bytes.
bool operator==(const Descriptor& a, const Descriptor& b) {
    std::vector<std::pair<const DescriptorPayload*, const DescriptorPayload*>> pending{
        {a.payload_.get(), b.payload_.get()}};
    while (!pending.empty()) {
        const auto [x, y] = pending.back();
        pending.pop_back();
        // Copies share their payload, so a common subtree is settled here without visiting its
        // content.
        if (x == y) continue;
        // The element and field counts must match before the loops below, which index both sides
        // by x's sizes.
        if (x->type != y->type || x->text != y->text || x->bytes != y->bytes ||
            x->elements.size() != y->elements.size() || x->fields.size() != y->fields.size() ||
            x->event.eventClass != y->event.eventClass || x->event.eventID != y->event.eventID ||
            x->event.returnID != y->event.returnID || x->event.transactionID != y->event.transactionID) {
            return false;
        }
        for (size_t i = 0; i < x->elements.size(); ++i) {
            pending.emplace_back(x->elements[i].payload_.get(), y->elements[i].payload_.get());
        }
        for (size_t i = 0; i < x->fields.size(); ++i) {
            // Fields are matched by position, so two records with the same fields in a different
            // order are unequal.
            if (x->fields[i].first != y->fields[i].first) return false;
            pending.emplace_back(x->fields[i].second.payload_.get(), y->fields[i].second.payload_.get());
        }
    }
    return true;
}

}  // namespace halvik::script
