// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Room for a stack of small plain values that may grow to millions (the open elements of a page
// nested ten million deep): in place at first, then in a memory mapping of its own that grows
// without copying, and whose room costs memory only once it is written.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

namespace halvik::scanner {

template <class T, std::size_t inlineCapacity>
class GrowingStack {
    static_assert(std::is_trivially_copyable_v<T>, "values are moved as bytes");

public:
    GrowingStack() = default;
    GrowingStack(const GrowingStack&) = delete;
    GrowingStack& operator=(const GrowingStack&) = delete;
    ~GrowingStack() {
        if (data_ != inline_.data()) ::munmap(data_, mappedBytes(capacity_));
    }

    [[nodiscard]] T* data() { return data_; }
    [[nodiscard]] const T* data() const { return data_; }
    [[nodiscard]] std::size_t capacity() const { return capacity_; }

    // Doubles the capacity, keeping the values. The first growth moves them into a mapping; later
    // ones let the kernel move the mapping's pages (mremap), so that the values are never copied
    // and there is never a second copy of them in memory. Throws std::bad_alloc when the system
    // has no room.
    void grow() {
        const std::size_t capacity = capacity_ * 2;
        void* grown =
            data_ == inline_.data()
                ? ::mmap(nullptr, mappedBytes(capacity), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                : ::mremap(data_, mappedBytes(capacity_), mappedBytes(capacity), MREMAP_MAYMOVE);
        if (grown == MAP_FAILED) throw std::bad_alloc();
        if (data_ == inline_.data()) std::memcpy(grown, inline_.data(), sizeof inline_);
        data_ = static_cast<T*>(grown);
        capacity_ = capacity;
    }

private:
    static std::size_t mappedBytes(std::size_t capacity) {
        static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        return (capacity * sizeof(T) + page - 1) / page * page;
    }

    // Declared before the pointer into it, so that it is made first.
    std::array<T, inlineCapacity> inline_{};
    T* data_ = inline_.data();
    std::size_t capacity_ = inlineCapacity;
};

}  // namespace halvik::scanner
