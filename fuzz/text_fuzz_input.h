// Reads fuzzer bytes as the numbers and texts a text operation takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace halvik::fuzz {

class Input {
public:
    Input(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // The next four bytes as a number (missing bytes read as 0).
    uint32_t number() {
        uint32_t value = 0;
        const std::size_t count = size_ < 4 ? size_ : 4;
        std::memcpy(&value, data_, count);
        data_ += count;
        size_ -= count;
        return value;
    }

    // A text of up to `maximum` code units from the next bytes, two bytes per code unit.
    std::u16string text(std::size_t maximum) {
        std::size_t units = size_ / 2;
        if (units > maximum) units = maximum;
        std::u16string text(units, u'\0');
        std::memcpy(text.data(), data_, units * 2);
        data_ += units * 2;
        size_ -= units * 2;
        return text;
    }

    // Everything left, as a text.
    std::u16string rest() { return text(size_); }

private:
    const uint8_t* data_;
    std::size_t size_;
};

}  // namespace halvik::fuzz

// Stops the fuzzer when a property that must hold on every input does not.
#define HALVIK_FUZZ_CHECK(condition) \
    do {                             \
        if (!(condition)) __builtin_trap(); \
    } while (0)
