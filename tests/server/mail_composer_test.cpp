// The mail request and the helper program that turns it into a MIME message.
#include "child_process.h"
#include "mail_composer.h"
#include "mail_request.h"

#include <gtest/gtest.h>

namespace halvik::server {
namespace {

TEST(MailRequest, RoundTrips) {
    const MailContent rows[] = {
        {"", "", "", std::nullopt},
        {"S", "a@b.c", "body", std::nullopt},
        {"Grüße\r\n", "A <a@b.c>, d@e.f", "1\n2\n\n", "<p>x</p>"},
        {"12\n", "\n", std::string("nul\0byte", 8), ""},
    };
    for (const MailContent& row : rows) {
        SCOPED_TRACE(row.subject);
        EXPECT_EQ(decodeMailRequest(encodeMailRequest(row)), row);
    }
}

TEST(MailRequest, RefusesWhatIsNoRequest) {
    for (std::string_view request : {"", "1\nS", "1\nS1\nT", "1\nS1\nT5\nbody", "1\nS1\nT1\nb1\nh1\nx",
                                     "1\nS1\nT1\nbx", "x\nS1\nT1\nb", "-1\nS1\nT1\nb", "\n1\nT1\nb",
                                     "99999999999999999999999\nS"}) {
        SCOPED_TRACE(request);
        EXPECT_FALSE(decodeMailRequest(request).has_value());
    }
}

TEST(ComposeInHelper, BuildsTheSameKindsOfMessage) {
    const std::string plain = composeInHelper({"Grüße", "ann@example.org", "Hallo\n", std::nullopt}, MAIL_HELPER);
    EXPECT_NE(plain.find("Subject: =?utf-8?B?R3LDvMOfZQ==?="), std::string::npos) << plain;
    EXPECT_NE(plain.find("To: ann@example.org"), std::string::npos) << plain;
    EXPECT_NE(plain.find("Content-Type: text/plain; charset=utf-8"), std::string::npos) << plain;
    const std::string rich = composeInHelper({"S", "ann@example.org", "Hi", "<b>Hi</b>"}, MAIL_HELPER);
    EXPECT_NE(rich.find("Content-Type: multipart/alternative"), std::string::npos) << rich;
    EXPECT_NE(rich.find("<b>Hi</b>"), std::string::npos) << rich;
}

TEST(ComposeInHelper, FailuresSayWhy) {
    try {
        (void)composeInHelper({"S", "a@b.c", "x", std::nullopt}, "/nonexistent/agent-mail-message");
        ADD_FAILURE() << "no exception";
    } catch (const MailCompositionError& e) {
        EXPECT_NE(std::string(e.what()).find("status -1: /nonexistent/agent-mail-message: No such file"),
                  std::string::npos)
            << e.what();
    }
    const ProgramOutcome malformed = runProgram(MAIL_HELPER, {"agent-mail-message"}, "garbage", ErrorStream::apart);
    EXPECT_EQ(malformed.exitStatus, 1);
    EXPECT_EQ(malformed.output, "");
    EXPECT_EQ(malformed.errors, "Failed to read the mail request: it is malformed\n");
}

}  // namespace
}  // namespace halvik::server
