// Builds the MIME text of an outgoing mail job, ready to be piped to `sendmail -t -i`.
#pragma once

#include <string>
#include <string_view>

namespace halvik::server {

// The two header values a mail job carries, in UTF-8. They are taken as given except that
// every CR and LF becomes a space, so no value can add a header line of its own.
struct MailHeaders {
    std::string_view subject;
    std::string_view to;  // an address list: "Name <a@b.c>, d@e.f, group: g@h.i;"
};

// A single-part message: the body as text/plain; charset=utf-8. "Subject" and "To" are
// encoded per RFC 2047 where they hold non-ASCII; "To" is parsed as an address list, so the
// recipients that `sendmail -t` reads are exactly the addresses it names.
[[nodiscard]] std::string plainTextMessage(std::string_view body, const MailHeaders& headers);

// A multipart/alternative message of a plain-text part and an HTML part (both UTF-8), with the
// same headers as plainTextMessage.
[[nodiscard]] std::string alternativeMessage(std::string_view plainBody, std::string_view htmlBody,
                                             const MailHeaders& headers);

}  // namespace halvik::server
