// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The primitives of the job file format: little-endian fixed-width numbers and unsigned LEB128
// varints, appended to a byte string or read from bytes with every read checked against the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace halvik::server::detail {

class ByteWriter {
public:
    explicit ByteWriter(std::string& bytes) : bytes_(bytes) {}

    void byte(uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
    void fixed32(uint32_t value) { putLittleEndian(value, 4, extend(4)); }
    void fixed64(uint64_t value) { putLittleEndian(value, 8, extend(8)); }
    // Overwrite the bytes at `offset`, written before as a placeholder.
    void fixed32At(size_t offset, uint32_t value) { putLittleEndian(value, 4, bytes_.data() + offset); }
    void fixed64At(size_t offset, uint64_t value) { putLittleEndian(value, 8, bytes_.data() + offset); }
    // 7 bits a byte, least significant first; the high bit says that more follow.
    void varint(uint64_t value) {
        while (value >= 0x80) {
            byte(static_cast<uint8_t>(value | 0x80));
            value >>= 7;
        }
        byte(static_cast<uint8_t>(value));
    }
    void raw(std::string_view bytes) { bytes_.append(bytes); }
    // `count` new bytes at the end for the caller to fill in; valid until the next write.
    char* extend(size_t count) {
        const size_t start = bytes_.size();
        bytes_.resize(start + count);
        return bytes_.data() + start;
    }
    [[nodiscard]] size_t size() const { return bytes_.size(); }

private:
    static void putLittleEndian(uint64_t value, int width, char* out) {
        for (int i = 0; i < width; ++i) out[i] = static_cast<char>(value >> (8 * i));
    }
    std::string& bytes_;
};

// Reads front to back. A read that fails leaves an error naming the byte it happened at, counted
// from the start of the file (`firstOffset` is where the bytes lie in it); every later read
// fails too.
class ByteReader {
public:
    ByteReader(std::string_view bytes, size_t firstOffset) : bytes_(bytes), firstOffset_(firstOffset) {}

    bool byte(uint8_t& value) {
        if (!need(1)) return false;
        value = static_cast<uint8_t>(bytes_[position_++]);
        return true;
    }
    bool fixed32(uint32_t& value) { return fixed(value, 4); }
    bool fixed64(uint64_t& value) { return fixed(value, 8); }
    // At most 10 bytes; refuses a value past 64 bits.
    bool varint(uint64_t& value) {
        value = 0;
        for (int shift = 0;; shift += 7) {
            uint8_t next = 0;
            if (!byte(next)) return false;
            if (shift == 63 && next > 1) return failAt(position() - 1, "a number past 64 bits");
            value |= uint64_t{next & 0x7Fu} << shift;
            if (next < 0x80) return true;
        }
    }
    // The next `count` bytes, as a view into the input.
    bool take(size_t count, std::string_view& taken) {
        if (!need(count)) return false;
        taken = bytes_.substr(position_, count);
        position_ += count;
        return true;
    }

    [[nodiscard]] size_t remaining() const { return bytes_.size() - position_; }
    // Where the next read starts, counted from the start of the file.
    [[nodiscard]] size_t position() const { return firstOffset_ + position_; }
    [[nodiscard]] bool failed() const { return !error_.empty(); }
    [[nodiscard]] const std::string& error() const { return error_; }

    // Records "malformed at byte N: <what>", N a position() (the first failure wins); always
    // false, so that readers can `return in.failAt(...)`.
    bool failAt(size_t position, std::string_view what) {
        if (error_.empty()) error_ = "malformed at byte " + std::to_string(position) + ": " + std::string(what);
        position_ = bytes_.size();
        return false;
    }

private:
    bool need(size_t count) {
        if (failed()) return false;
        if (count > remaining()) return failAt(firstOffset_ + bytes_.size(), "runs past the end of the job");
        return true;
    }
    template <class Int>
    bool fixed(Int& value, int width) {
        std::string_view bytes;
        if (!take(static_cast<size_t>(width), bytes)) return false;
        value = 0;
        for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[static_cast<size_t>(i)]);
        return true;
    }

    std::string_view bytes_;
    size_t firstOffset_;
    size_t position_ = 0;
    std::string error_;
};

}  // namespace halvik::server::detail
