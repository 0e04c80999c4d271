// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Reads fuzzer bytes front to back as the numbers, texts and bytes an operation takes (so a seed
// can be written by hand or by fuzz/make_seeds.py), and the checks the text targets share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace halvik::fuzz {

class Input {
public:
    Input(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // The next byte (0 when none is left).
    uint8_t byte() { return take<uint8_t>(); }

    // The next four bytes as a number (missing bytes read as 0).
    uint32_t number() { return take<uint32_t>(); }

    // The next eight bytes as a number (missing bytes read as 0).
    uint64_t wideNumber() { return take<uint64_t>(); }

    // A text of up to `maximum` code units from the next bytes, two bytes per code unit.
    std::u16string text(std::size_t maximum) {
        std::u16string text(size_ / 2 < maximum ? size_ / 2 : maximum, u'\0');
        copy(text.data(), text.size() * 2);
        return text;
    }

    // Up to `maximum` of the next bytes.
    std::string bytes(std::size_t maximum) {
        std::string bytes(size_ < maximum ? size_ : maximum, '\0');
        copy(bytes.data(), bytes.size());
        return bytes;
    }

    // Everything left, as a text.
    std::u16string rest() { return text(size_); }

private:
    // The next sizeof(T) bytes in the machine's order, missing ones read as 0.
    template <class T>
    T take() {
        T value = 0;
        copy(&value, size_ < sizeof value ? size_ : sizeof value);
        return value;
    }

    void copy(void* to, std::size_t count) {
        if (count == 0) return;
        std::memcpy(to, data_, count);
        data_ += count;
        size_ -= count;
    }

    const uint8_t* data_;
    std::size_t size_;
};

// True when `part` lies inside `text` (an empty part lies anywhere): what an operation that
// returns a view into its receiver must give.
inline bool partOf(std::u16string_view part, std::u16string_view text) {
    return part.empty() || (part.data() >= text.data() && part.data() + part.size() <= text.data() + text.size());
}

}  // namespace halvik::fuzz

// Stops the fuzzer when a property that must hold on every input does not.
#define HALVIK_FUZZ_CHECK(condition)        \
    do {                                    \
        if (!(condition)) __builtin_trap(); \
    } while (0)
