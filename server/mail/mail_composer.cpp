/*
 * Passes mail contents to a child process over a socket pair and reads the built message back. The
 * child is started on demand and kept in helper_ after an answer, so that later calls can reuse
 * it. A failed send or a missing response resets helper_, whose destructor closes the conversation
 * and reaps the process. A response saying that the message could not be built leaves the child
 * running.
 */
#include "mail/mail_composer.h"

#include "process/child_process.h"
#include "mail/mail_request.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>


namespace halvik::server {

// A running helper: its process and the socket that is its standard input and output.
struct MailComposer::Helper {
    pid_t pid = -1;
    int socket = -1;
    FrameReader reader{-1};

    ~Helper() {
        // The helper ends at the end of its input; one that hangs is ended.
        ::shutdown(socket, SHUT_WR);
        int status = 0;
        for (int waited = 0; ::waitpid(pid, &status, WNOHANG) == 0; ++waited) {
            // With 10 ms between checks, SIGKILL comes after about one second. The loop then goes
            // on until waitpid has collected the process, so no zombie is left.
            if (waited == 100) ::kill(pid, SIGKILL);
            ::usleep(10'000);
        }
        ::close(socket);
    }
};

MailComposer::MailComposer(std::string program, std::chrono::milliseconds timeout)
    : program_(std::move(program)), timeout_(timeout) {}

// Defined here because destroying helper_ needs the complete Helper type, which the header only
// declares.
MailComposer::~MailComposer() = default;

bool MailComposer::running() const { return helper_ != nullptr; }

void MailComposer::stop() { helper_.reset(); }

void MailComposer::start() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        throw MailCompositionError(std::string("socketpair: ") + std::strerror(errno));

    // One socket serves as both input and output of the child. The parent's copy of that end is
    // closed right after, or reading would never see end of file when the child dies.
    const StartedChild child = startChild(program_.c_str(), {"agent-mail-message"}, fds[1], fds[1], -1);
    ::close(fds[1]);
    if (child.error != 0) {
        ::close(fds[0]);
        throw MailCompositionError(program_ + ": " + std::strerror(child.error));
    }
    // Made only once a child exists: with the default pid of -1, the waitpid in ~Helper would
    // collect any child of this process.
    helper_ = std::make_unique<Helper>();
    helper_->pid = child.pid;
    helper_->socket = fds[0];
    helper_->reader = FrameReader(fds[0]);
}

std::string MailComposer::compose(const MailContent& content) {
    if (!helper_) start();
    const auto deadline = std::chrono::steady_clock::now() + timeout_;
    const std::string request = encodeMailRequest(content);
    std::string_view left = request;
    // The helper reads the whole request before it answers, so the request can be written first.
    while (!left.empty()) {
        // MSG_NOSIGNAL turns writing to a dead helper into an EPIPE error; otherwise SIGPIPE could
        // end the server.
        const ssize_t n = ::send(helper_->socket, left.data(), left.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            stop();
            throw MailCompositionError(program_ + " stopped reading: " + std::strerror(errno));
        }
        left.remove_prefix(static_cast<size_t>(n));
    }
    std::optional<MailResponse> response = readMailResponse(helper_->reader, deadline);
    if (!response) {
        // Taken before stop(), which can itself wait a second or more and would make an early exit
        // look like a timeout.
        const bool late = std::chrono::steady_clock::now() >= deadline;
        stop();
        throw MailCompositionError(program_ + (late ? " took too long to build the message"
                                                    : " ended without building the message"));
    }
    if (!response->built) throw MailCompositionError(response->text);
    return std::move(response->text);
}

std::string helperBeside(const char* relativePath) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    // The path is tidied as text, without touching the disk: /usr/bin with ../lib/helper gives
    // /usr/lib/helper.
    return (self.parent_path() / relativePath).lexically_normal().string();
}

}  // namespace halvik::server
