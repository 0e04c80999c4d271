// How the server and its message-building helper talk over one socket: the server writes a
// request, the helper answers with a response, as often as there are mails.
//   request:  "<field count>\n" then the fields subject, to, plain body and, when there is one,
//             the HTML body (count 3 or 4);
//   response: "ok\n" and the message as one field, or "error\n" and the reason as one field;
//   field:    "<decimal length>\n<bytes>", so any bytes, line ends included, travel unchanged.
#pragma once

#include "mail/mail_message.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace halvik::server {

// Reads lines and fields from a descriptor, through a buffer of its own.
class FrameReader {
public:
    explicit FrameReader(int fd) : fd_(fd) {}
    // Bytes up to the next line feed (not included); std::nullopt at the end of the input, on a
    // read error, past the deadline or when no line feed comes within 32 bytes.
    [[nodiscard]] std::optional<std::string> line(std::chrono::steady_clock::time_point deadline);
    // A "<length>\n<bytes>" field; std::nullopt as for line, or when the length is no number.
    [[nodiscard]] std::optional<std::string> field(std::chrono::steady_clock::time_point deadline);

private:
    bool fill(std::chrono::steady_clock::time_point deadline);

    int fd_;
    std::string buffer_;
    size_t start_ = 0;
};

// No deadline: waits as long as it takes.
inline constexpr std::chrono::steady_clock::time_point noDeadline = std::chrono::steady_clock::time_point::max();

[[nodiscard]] std::string encodeMailRequest(const MailContent& content);
// The next request; std::nullopt at the end of the input or when it is not one.
[[nodiscard]] std::optional<MailContent> readMailRequest(FrameReader& reader);

struct MailResponse {
    bool built = false;
    std::string text;  // the message when built, else why not
};

[[nodiscard]] std::string encodeMailResponse(const MailResponse& response);
// The next response; std::nullopt at the end of the input, past the deadline or when it is not one.
[[nodiscard]] std::optional<MailResponse> readMailResponse(FrameReader& reader,
                                                           std::chrono::steady_clock::time_point deadline);

}  // namespace halvik::server
