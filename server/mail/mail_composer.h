// Building mails' MIME messages in the helper program agent-mail-message, which runs only while
// there is mail to send: the MIME library is never in the idle server's memory.
#pragma once

#include "mail/mail_message.h"

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

namespace halvik::server {

// The helper could not be run or did not build the message; what() says why.
class MailCompositionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class MailComposer {
public:
    // `program` is the helper's path; one message may take up to `timeout`.
    explicit MailComposer(std::string program, std::chrono::milliseconds timeout = std::chrono::seconds(60));
    MailComposer(const MailComposer&) = delete;
    MailComposer& operator=(const MailComposer&) = delete;
    ~MailComposer();

    // The message composeMessage would build, built by the helper, which is started when none
    // runs. Throws MailCompositionError when the helper cannot be started, fails to build the
    // message, dies or takes too long; a helper that died or hung is ended, and the next call
    // starts a fresh one.
    [[nodiscard]] std::string compose(const MailContent& content);
    // Ends the helper, if one runs: its input closes and it exits.
    void stop();
    [[nodiscard]] bool running() const;

private:
    struct Helper;
    void start();

    std::string program_;
    std::chrono::milliseconds timeout_;
    std::unique_ptr<Helper> helper_;
};

// Where the helper lies: beside the running program's own file, by the relative path the build
// gave (`relativePath`); empty when the program's own file cannot be found.
[[nodiscard]] std::string helperBeside(const char* relativePath);

}  // namespace halvik::server
