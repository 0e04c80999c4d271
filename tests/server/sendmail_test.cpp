// Handing a message to the real sendmail (msmtp here), through a sink and past a time limit.
#include "mail/sendmail.h"

#include "processes.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace halvik::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view message = "To: a@example.org\nSubject: Hello\n\nHi\n";

// sendmail reads its settings from the home folder of the MailSink.
void useHomeOf(const MailSink& sink) { ::setenv("HOME", sink.home().c_str(), 1); }

TEST(DeliverWithSendmail, HandsTheMessageOver) {
    MailSink sink;
    useHomeOf(sink);
    const server::DeliveryOutcome outcome = server::deliverWithSendmail(message);
    EXPECT_TRUE(outcome.succeeded()) << outcome.exitStatus << " " << outcome.output;
    ASSERT_EQ(sink.messages().size(), 1u);
}

TEST(DeliverWithSendmail, StopsATransportThatNeverFinishes) {
    MailSink sink;
    SilentPort silent;
    pointMsmtpAt(sink.home(), silent.port());
    useHomeOf(sink);
    const server::DeliveryOutcome outcome = server::deliverWithSendmail(message, "/usr/sbin/sendmail", 1s);
    EXPECT_EQ(outcome.exitStatus, 128 + 9);
    EXPECT_TRUE(outcome.output.ends_with("stopped after 1 s without finishing")) << outcome.output;
    EXPECT_TRUE(sink.messages().empty());
}

TEST(DeliverWithSendmail, ProgramThatCannotStart) {
    const server::DeliveryOutcome outcome = server::deliverWithSendmail(message, "/nonexistent/sendmail");
    EXPECT_EQ(outcome.exitStatus, -1);
    EXPECT_EQ(outcome.output, "/nonexistent/sendmail: No such file or directory");
}

}  // namespace
}  // namespace halvik::testing
