// agent-mail-message: the agent-server's helper that builds one MIME message. It reads a mail
// request (mail_request.h) on standard input and writes the message to standard output. The
// server runs it once per mail, so the MIME library and what it pulls in (TLS, SASL) never stay
// in the long-running server's memory.
#include "mail_message.h"
#include "mail_request.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace {

// All of standard input; false when reading fails.
bool readInput(std::string& input) {
    std::array<char, 65536> buffer;
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (n == 0) return true;
        if (n > 0)
            input.append(buffer.data(), static_cast<size_t>(n));
        else if (errno != EINTR)
            return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
        std::fprintf(help ? stdout : stderr,
                     "Usage: agent-mail-message < request > message\n"
                     "Builds the MIME message of one mail job of agent-server from the request on standard\n"
                     "input (length-prefixed subject, recipients, plain body and optional HTML body) and\n"
                     "writes it to standard output. agent-server runs it; there is no need to run it by hand.\n");
        return help ? 0 : 2;
    }
    std::string request;
    if (!readInput(request)) {
        std::fprintf(stderr, "Failed to read the mail request: %s\n", std::strerror(errno));
        return 1;
    }
    const std::optional<halvik::server::MailContent> content = halvik::server::decodeMailRequest(request);
    if (!content) {
        std::fprintf(stderr, "Failed to read the mail request: it is malformed\n");
        return 1;
    }
    try {
        const std::string message = halvik::server::composeMessage(*content);
        if (std::fwrite(message.data(), 1, message.size(), stdout) != message.size() || std::fflush(stdout) != 0) {
            std::fprintf(stderr, "Failed to write the message: %s\n", std::strerror(errno));
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Failed to build the message: %s\n", e.what());
        return 1;
    }
    return 0;
}
