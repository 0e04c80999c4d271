// The mail requests and responses, and the helper program that builds the messages.
#include "mail/mail_composer.h"
#include "mail/mail_request.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace halvik::server {
namespace {

using namespace std::chrono_literals;

// `bytes` written into one end of a socket pair whose other end is then read.
class Channel {
public:
    // The whole input goes into the socket's buffer before anyone reads, so one thread can play
    // both sides. This holds only for inputs short enough that the blocking write need not wait
    // for a reader.
    explicit Channel(std::string_view bytes) {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        read_ = fds[0];
        write_ = fds[1];
        EXPECT_EQ(::write(write_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    ~Channel() {
        ::close(read_);
        closeWriting();
    }
    // Lets the reader find the end of the input once it has read the bytes. The -1 makes a second
    // call, or the destructor's, do nothing.
    void closeWriting() {
        if (write_ >= 0) ::close(write_);
        write_ = -1;
    }
    [[nodiscard]] int fd() const { return read_; }

private:
    int read_ = -1, write_ = -1;
};

TEST(MailRequest, RoundTripsOneAfterAnother) {
    // Rows that tempt a parser: a missing HTML part beside an empty one, which must stay distinct,
    // a subject that looks like a length line, and a body with a NUL, whose length of 8 (3 + 1 +
    // 4) must be given by hand.
    const MailContent rows[] = {
        {"", "", "", std::nullopt},
        {"S", "a@b.c", "body", std::nullopt},
        {"Grüße\r\n", "A <a@b.c>, d@e.f", "1\n2\n\n", "<p>x</p>"},
        {"12\n", "\n", std::string("nul\0byte", 8), ""},
    };
    // One reader takes all the requests from one stream, so a request read a byte too far or too
    // short would spoil the next.
    std::string stream;
    for (const MailContent& row : rows) stream += encodeMailRequest(row);
    Channel channel(stream);
    channel.closeWriting();
    FrameReader reader(channel.fd());
    for (const MailContent& row : rows) {
        SCOPED_TRACE(row.subject);
        EXPECT_EQ(readMailRequest(reader), row);
    }
    EXPECT_FALSE(readMailRequest(reader).has_value());  // the end of the input
}

TEST(MailRequest, RefusesWhatIsNoRequest) {
    // The rows show the format: a line with the count of fields, then for each field a line with
    // its length and that many bytes. "T5\nbody" promises 5 bytes and brings 4, and the count 4
    // comes with three fields. Others hold a length that is empty, negative, not a number or too
    // large for 64 bits, or digits that no newline ends.
    for (std::string_view request : {"", "3\n1\nS", "3\n1\nS1\nT", "3\n1\nS1\nT5\nbody", "4\n1\nS1\nT1\nb",
                                      "5\n1\nS1\nT1\nb1\nh1\nx", "3\nx\nS1\nT1\nb", "3\n-1\nS1\nT1\nb",
                                      "3\n\n1\nT1\nb", "3\n99999999999999999999999\nS",
                                      "3\n1111111111111111111111111111111111111111"}) {
        SCOPED_TRACE(request);
        Channel channel(request);
        // Without this, a reader of the requests cut short would wait for more bytes.
        channel.closeWriting();
        FrameReader reader(channel.fd());
        EXPECT_FALSE(readMailRequest(reader).has_value());
    }
}

TEST(MailResponse, RoundTripsAndWaitsNoLongerThanTheDeadline) {
    const MailResponse rows[] = {{true, "Subject: x\r\n\r\nbody"}, {false, "Failed to build the message: why"}};
    for (const MailResponse& row : rows) {
        SCOPED_TRACE(row.text);
        // The writing end stays open, so the response must be recognised as complete by its own
        // lengths, not by the end of the input.
        Channel channel(encodeMailResponse(row));
        FrameReader reader(channel.fd());
        const std::optional<MailResponse> read = readMailResponse(reader, std::chrono::steady_clock::now() + 1s);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->built, row.built);
        EXPECT_EQ(read->text, row.text);
    }
    Channel silent("ok\n5\nab");  // cut short, and the writer stays
    FrameReader reader(silent.fd());
    // Five bytes are announced and two came, so only the deadline can end this read.
    EXPECT_FALSE(readMailResponse(reader, std::chrono::steady_clock::now() + 50ms).has_value());
}

TEST(MailComposer, BuildsMessagesWithOneHelperUntilStopped) {
    MailComposer composer(MAIL_HELPER);
    // Constructing a composer starts nothing; the first compose() does.
    EXPECT_FALSE(composer.running());
    const std::string plain = composer.compose({"Grüße", "ann@example.org", "Hallo\n", std::nullopt});
    // The Base64 text holds the seven UTF-8 bytes of "Grüße", as header values must be ASCII here.
    EXPECT_NE(plain.find("Subject: =?utf-8?B?R3LDvMOfZQ==?="), std::string::npos) << plain;
    EXPECT_NE(plain.find("To: ann@example.org"), std::string::npos) << plain;
    EXPECT_NE(plain.find("Content-Type: text/plain; charset=utf-8"), std::string::npos) << plain;
    // The helper outlives the message it built and waits for the next.
    EXPECT_TRUE(composer.running());
    const std::string rich = composer.compose({"S", "ann@example.org", "Hi", "<b>Hi</b>"});
    EXPECT_NE(rich.find("Content-Type: multipart/alternative"), std::string::npos) << rich;
    EXPECT_NE(rich.find("<b>Hi</b>"), std::string::npos) << rich;
    composer.stop();
    EXPECT_FALSE(composer.running());
    // A stopped composer is still usable: the call starts a helper again.
    EXPECT_NE(composer.compose({"S", "a@b.c", "again", std::nullopt}).find("again"), std::string::npos);
}

TEST(MailComposer, FailuresSayWhyAndTheNextCallStartsAfresh) {
    MailComposer missing("/nonexistent/agent-mail-message");
    try {
        (void)missing.compose({"S", "a@b.c", "x", std::nullopt});
        ADD_FAILURE() << "no exception";
    } catch (const MailCompositionError& e) {
        EXPECT_STREQ(e.what(), "/nonexistent/agent-mail-message: No such file or directory");
    }
    // A helper that dies without answering, and one that never answers.
    const std::string dying = ::testing::TempDir() + "/dying-helper";
    const std::string hanging = ::testing::TempDir() + "/hanging-helper";
    // Takes one byte of the request before it exits, so it ends with the exchange under way.
    std::ofstream(dying) << "#!/bin/sh\nhead -c 1 >/dev/null\nexit 3\n";
    // With exec the sleep replaces the shell, so ending the one process the composer started
    // leaves no sleep behind.
    std::ofstream(hanging) << "#!/bin/sh\nexec sleep 30\n";
    ::chmod(dying.c_str(), 0755);
    ::chmod(hanging.c_str(), 0755);
    struct Row {
        const std::string& program;
        const char* reason;
    };
    for (const Row& row : {Row{dying, " ended without building the message"}, Row{hanging, " took too long to build the message"}}) {
        SCOPED_TRACE(row.program);
        // Far below the 30 seconds of the hanging helper, so the composer's own limit ends the
        // wait.
        MailComposer composer(row.program, 300ms);
        try {
            (void)composer.compose({"S", "a@b.c", "x", std::nullopt});
            ADD_FAILURE() << "no exception";
        } catch (const MailCompositionError& e) {
            EXPECT_EQ(e.what(), row.program + row.reason);
        }
        // After a failure no helper is kept, so a late or partial answer cannot be taken for the
        // next message's.
        EXPECT_FALSE(composer.running());
    }
}

}  // namespace
}  // namespace halvik::server
