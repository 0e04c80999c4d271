// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The storage behind a Descriptor, shared by its copies.
#pragma once

#include "halvik/script/descriptor.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace halvik::script::detail {

struct EventAttributes {
    FourCharCode eventClass = 0;
    FourCharCode eventID = 0;
    int16_t returnID = 0;
    int32_t transactionID = 0;
};

struct DescriptorPayload {
    FourCharCode type = typeNull;
    std::u16string text;                    // typeText
    std::vector<std::byte> bytes;           // every type without a form of its own
    std::vector<Descriptor> elements;       // typeList; an event's target as its only element
    std::vector<Descriptor::Field> fields;  // typeRecord; an event's parameters
    EventAttributes event;                  // typeAppleEvent

    DescriptorPayload() = default;
    explicit DescriptorPayload(FourCharCode descriptorType) : type(descriptorType) {}
    DescriptorPayload(const DescriptorPayload&) = default;
    DescriptorPayload& operator=(const DescriptorPayload&) = delete;
    // Takes nested payloads apart with a work list instead of recursion.
    ~DescriptorPayload();

    [[nodiscard]] bool hasChildren() const { return !elements.empty() || !fields.empty(); }
};

// Lets the payload's teardown move child payloads out of their descriptors.
struct DescriptorAccess {
    static std::shared_ptr<DescriptorPayload>& payload(Descriptor& descriptor) { return descriptor.payload_; }
};

}  // namespace halvik::script::detail
