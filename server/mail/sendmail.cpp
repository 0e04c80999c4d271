#include "mail/sendmail.h"

#include "process/child_process.h"
#include "process/poll_deadline.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace halvik::server {
namespace {

// Owns one file descriptor and closes it when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }
    [[nodiscard]] int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// The two ends of a one-way channel.
struct Pipe {
    Descriptor read, write;
};

bool makePipe(Pipe& pipe) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    pipe.read.reset(fds[0]);
    pipe.write.reset(fds[1]);
    return true;
}

// The message goes through a socket rather than a pipe: send() with MSG_NOSIGNAL reports a
// reader that went away as EPIPE instead of raising SIGPIPE in the server.
bool makeInputChannel(Pipe& channel) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
    ::shutdown(fds[0], SHUT_WR);
    ::shutdown(fds[1], SHUT_RD);
    channel.read.reset(fds[0]);
    channel.write.reset(fds[1]);
    return true;
}

std::string errnoText(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

// Feeds the message and gathers the output at the same time, so that neither side can fill
// its pipe and wait for the other for ever. False when the deadline passed first.
bool exchange(Pipe& input, Pipe& output, std::string_view message, std::string& gathered,
              std::chrono::steady_clock::time_point deadline) {
    size_t written = 0;
    if (message.empty()) input.write.reset();
    std::array<char, 4096> buffer;
    while (output.read.get() >= 0) {
        std::array<pollfd, 2> fds{{{output.read.get(), POLLIN, 0}, {input.write.get(), POLLOUT, 0}}};
        nfds_t count = input.write.get() >= 0 ? 2 : 1;
        const std::optional<int> timeout = pollTimeoutUntil(deadline);
        if (!timeout) return false;
        const int ready = ::poll(fds.data(), count, *timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (count == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = ::send(input.write.get(), message.data() + written, message.size() - written,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) written += static_cast<size_t>(n);
            if ((n < 0 && errno != EINTR && errno != EAGAIN) || written == message.size()) input.write.reset();
        }
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
            ssize_t n = ::read(output.read.get(), buffer.data(), buffer.size());
            if (n > 0)
                gathered.append(buffer.data(), static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR)
                output.read.reset();
        }
    }
    return true;
}

}  // namespace

DeliveryOutcome deliverWithSendmail(std::string_view message, const char* program, std::chrono::milliseconds timeLimit) {
    Pipe input, output;
    // All ends are close-on-exec: they reach the child only through the redirections below.
    if (!makeInputChannel(input) || !makePipe(output)) return {-1, errnoText("pipe", errno)};

    const StartedChild child =
        startChild(program, {"sendmail", "-t", "-i"}, input.read.get(), output.write.get(), output.write.get());
    if (child.error != 0) return {-1, errnoText(program, child.error)};

    input.read.reset();
    output.write.reset();
    DeliveryOutcome outcome;
    if (!exchange(input, output, message, outcome.output, std::chrono::steady_clock::now() + timeLimit)) {
        ::kill(child.pid, SIGKILL);
        if (!outcome.output.empty() && outcome.output.back() != '\n') outcome.output += '\n';
        outcome.output += "stopped after " + std::to_string(std::chrono::ceil<std::chrono::seconds>(timeLimit).count()) +
                          " s without finishing";
    }

    int status = 0;
    while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

}  // namespace halvik::server
