// An open file descriptor that closes itself.
#pragma once

#include <unistd.h>

#include <utility>

namespace halvik::server::detail {

class FileDescriptor {
public:
    FileDescriptor() = default;
    // Takes `fd` over; a negative value (a failed open) holds nothing.
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~FileDescriptor() { reset(); }

    [[nodiscard]] int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes it now and says how that went: a writer must not miss the error that some file
    // systems report only here.
    int close() { return ::close(std::exchange(fd_, -1)); }

private:
    void reset() {
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    }
    int fd_ = -1;
};

}  // namespace halvik::server::detail
