// agent-mail-message: the agent-server's helper that builds MIME messages. It reads mail
// requests on standard input and answers each on standard output (mail_request.h) until its
// input ends. The server runs it only while it has mail to send, so the MIME library and what it
// pulls in (TLS, SASL) never stay in the idle server's memory.
#include "mail/mail_message.h"
#include "mail/mail_request.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

namespace {

bool writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

halvik::server::MailResponse responseTo(const halvik::server::MailContent& content) {
    try {
        return {true, halvik::server::composeMessage(content)};
    } catch (const std::exception& e) {
        return {false, std::string("Failed to build the message: ") + e.what()};
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
        std::fprintf(help ? stdout : stderr,
                     "Usage: agent-mail-message\n"
                     "Builds the MIME messages of agent-server's mail jobs: reads requests (length-prefixed\n"
                     "subject, recipients, plain body and optional HTML body) on standard input and writes\n"
                     "each message to standard output, until the input ends. agent-server runs it.\n");
        return help ? 0 : 2;
    }
    halvik::server::FrameReader input(STDIN_FILENO);
    for (;;) {
        const std::optional<halvik::server::MailContent> content = halvik::server::readMailRequest(input);
        if (!content) break;
        if (!writeAll(halvik::server::encodeMailResponse(responseTo(*content)))) {
            std::fprintf(stderr, "agent-mail-message: Failed to write the message: %s\n", std::strerror(errno));
            return 1;
        }
    }
    // The input ended, or what came was no request: the server sees the end of the answers.
    return 0;
}
