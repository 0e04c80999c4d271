// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Builds the MIME text of an outgoing mail job, ready to be piped to `sendmail -t -i`.
#pragma once

#include <optional>
#include <string>

namespace halvik::server {

// What a mail is made of, all in UTF-8. The header values are taken as given except that line
// breaks (CR, LF, NEL, U+2028, U+2029) and tabs become spaces, so no value can add a header line
// of its own, and other control characters (C0, DEL, C1) are dropped, so none reaches a reader raw.
struct MailContent {
    std::string subject;
    std::string to;  // an address list: "Name <a@b.c>, d@e.f, group: g@h.i;"
    std::string plainBody;
    std::optional<std::string> htmlBody;  // present for a multipart/alternative message

    bool operator==(const MailContent&) const = default;
};

// The message: without an HTML body a single part, text/plain; charset=utf-8; with one a
// multipart/alternative of the plain-text and the HTML part (both UTF-8). "Subject" and "To"
// are encoded per RFC 2047 where they hold non-ASCII; "To" is parsed as an address list, so
// the recipients that `sendmail -t` reads are exactly the addresses it names. Exceptions of
// the MIME library pass through.
[[nodiscard]] std::string composeMessage(const MailContent& content);

}  // namespace halvik::server
