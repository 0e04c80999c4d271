// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The header values of a built message: line breaks become spaces and other control characters
// are dropped, so that no caller's text starts a header of its own or reaches a reader raw.
#include "mail/mail_message.h"

#include "served.h"

#include <gtest/gtest.h>

namespace halvik::server {
namespace {

using testing::header;

TEST(MailHeaders, SubjectControlCharacters) {
    struct Row {
        const char* name;
        std::string subject;
        std::string header;
    };
    const Row rows[] = {
        {"plain", "Hello", "Hello"},
        {"line feed", "Hello\nBcc: eve@example.org", "Hello Bcc: eve@example.org"},
        {"CR LF", "a\r\nb", "a  b"},
        {"tab", "a\tb", "a b"},
        {"escape sequence", "a\x1b[2Jb", "a[2Jb"},
        {"bell, backspace, NUL and DEL", std::string("a\a\b\0\x7f", 5) + "b", "ab"},
        {"C1 control (CSI)",
         "a\xc2\x9b"
         "2Jb",
         "a2Jb"},
        {"next line",
         "a\xc2\x85"
         "b",
         "a b"},
        {"line and paragraph separators",
         "a\xe2\x80\xa8"
         "b\xe2\x80\xa9"
         "c",
         "a b c"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string message = composeMessage({row.subject, "ann@example.org", "body", std::nullopt});
        EXPECT_EQ(header(message, "Subject"), row.header);
    }
}

TEST(MailHeaders, ToDisplayNameControlCharacters) {
    const std::string message = composeMessage({"Hi", "\"Ann\x1b[2J\a\" <ann@example.org>", "body", std::nullopt});
    const std::string to = header(message, "To");
    EXPECT_EQ(to.find_first_of("\x1b\a"), std::string::npos) << to;
    EXPECT_NE(to.find("<ann@example.org>"), std::string::npos) << to;
}

}  // namespace
}  // namespace halvik::server
