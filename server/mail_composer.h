// Building a mail's MIME message in the helper program agent-mail-message, one run per mail, so
// that the MIME library is in memory only while a message is built, never in the idle server.
#pragma once

#include "mail_message.h"

#include <stdexcept>
#include <string>

namespace halvik::server {

// The helper could not be run or did not build the message; what() says why, with the
// helper's own message.
class MailCompositionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The message composeMessage would build, built by the helper at `program`. Throws
// MailCompositionError when the helper cannot be started or does not exit with status 0.
[[nodiscard]] std::string composeInHelper(const MailContent& content, const std::string& program);

// Where the helper lies: beside the running program's own file, by the relative path the build
// gave (`relativePath`); empty when the program's own file cannot be found.
[[nodiscard]] std::string helperBeside(const char* relativePath);

}  // namespace halvik::server
