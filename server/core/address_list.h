// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Checks a mail's "To" text before its job is queued: an RFC 5322 address list (with UTF-8 as
// RFC 6532 allows) that names at least one and at most a given number of mailboxes, and that
// the mail builder reads the same way, so that what is accepted is what is delivered.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace halvik::server {

struct AddressListCheck {
    std::size_t mailboxes = 0;  // the mailboxes named, group members included
    // Empty when the list is accepted; else one line for people naming the problem and, where
    // it helps, the text at fault (escaped, and cut at 64 bytes):
    //   "ann@" has no domain        more than 1000 recipients (1201)
    std::string refusal;

    [[nodiscard]] bool accepted() const { return refusal.empty(); }
};

// Called with each mailbox's address as written ("ann@example.org" of "Ann <ann@example.org>").
using MailboxVisitor = std::function<void(std::string_view address)>;

// Accepts mailboxes (an address, or a display name of atoms, quoted strings and dots followed
// by the address in "<" and ">"), groups ("Team: a@b.c, d@e.f;"), comments (nested), white
// space between the parts, empty list elements ("a@b.c, , d@e.f", a trailing comma) and UTF-8
// in atoms, quoted strings, comments and domains.
// Refuses, besides anything that does not parse: CR, LF or NUL anywhere; bytes that are not
// UTF-8; a list that is empty or names no mailbox; more than `mailboxLimit` mailboxes; a local
// part over 64 bytes, a domain over 255, a domain label over 63, an address over 254.
// Also refuses what is valid but would reach the mail builder (vmime) as something else: space
// or comments beside "@", quoted local parts, domain literals ("[192.0.2.1]"), a local part
// beginning "=?", an atom with "=?" but no "?=" after it, "(", "<", ">" or '"' left unpaired
// inside quotes or a comment, an empty list element holding a comment, "<", ">" or "@" quoted
// in a word that does not begin a display name, and ":" quoted in a group name.
// Linear in the length of the text, without recursion; `eachMailbox`, when given, is called in
// order for every mailbox of a list that parses (even when it holds too many).
[[nodiscard]] AddressListCheck checkAddressList(std::string_view to, std::size_t mailboxLimit,
                                                const MailboxVisitor& eachMailbox = nullptr);

}  // namespace halvik::server
