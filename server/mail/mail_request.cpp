/*
 * Turns mail requests and responses into length-prefixed bytes and reads them back from a
 * descriptor. The encoders only build strings; the two read functions go through a FrameReader,
 * whose buffer keeps bytes that arrived beyond the current frame, so successive frames must use
 * the same reader. A frame that fails part-way stays partly consumed and cannot be read again.
 */
#include "mail/mail_request.h"

#include "process/poll_deadline.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>

namespace halvik::server {
namespace {

// No count or length of this protocol has more digits (or words) than this.
constexpr size_t longestLine = 32;

void appendField(std::string& out, std::string_view field) {
    out += std::to_string(field.size());
    out += '\n';
    out += field;
}

// Comparing `end` rejects trailing characters: "12x" yields 12 but stops at the x. A number too
// large for size_t sets `error`.
std::optional<size_t> numberOf(std::string_view text) {
    size_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

}  // namespace

// Drops the consumed bytes, then appends what one successful read delivers, so positions in
// buffer_ found before a call no longer hold after it.
bool FrameReader::fill(std::chrono::steady_clock::time_point deadline) {
    if (start_ != 0) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    for (;;) {
        if (deadline != noDeadline) {
            const std::optional<int> timeout = pollTimeoutUntil(deadline);
            if (!timeout) return false;
            pollfd fd{fd_, POLLIN, 0};
            const int ready = ::poll(&fd, 1, *timeout);
            if (ready < 0 && errno != EINTR) return false;
            // A timeout or an interrupted poll goes round again, where the time left is worked out
            // afresh.
            if (ready <= 0) continue;
        }
        std::array<char, 65536> chunk;
        const ssize_t n = ::read(fd_, chunk.data(), chunk.size());
        if (n > 0) {
            buffer_.append(chunk.data(), static_cast<size_t>(n));
            return true;
        }
        if (n == 0 || errno != EINTR) return false;
    }
}

std::optional<std::string> FrameReader::line(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const size_t newline = buffer_.find('\n', start_);
        if (newline != std::string::npos) {
            std::string text = buffer_.substr(start_, newline - start_);
            start_ = newline + 1;
            return text;
        }
        // Without this limit, a sender that never sends a line feed could make the buffer grow
        // without end.
        if (buffer_.size() - start_ > longestLine || !fill(deadline)) return std::nullopt;
    }
}

std::optional<std::string> FrameReader::field(std::chrono::steady_clock::time_point deadline) {
    const std::optional<std::string> lengthLine = line(deadline);
    const std::optional<size_t> length = lengthLine ? numberOf(*lengthLine) : std::nullopt;
    if (!length) return std::nullopt;
    while (buffer_.size() - start_ < *length)
        if (!fill(deadline)) return std::nullopt;
    std::string bytes = buffer_.substr(start_, *length);
    // With "5\nhello" at the front of the buffer, line has moved start_ to 2 and this moves it to
    // 7, where the next frame begins with no separator.
    start_ += *length;
    return bytes;
}

std::string encodeMailRequest(const MailContent& content) {
    std::string request = content.htmlBody ? "4\n" : "3\n";
    appendField(request, content.subject);
    appendField(request, content.to);
    appendField(request, content.plainBody);
    if (content.htmlBody) appendField(request, *content.htmlBody);
    return request;
}

std::optional<MailContent> readMailRequest(FrameReader& reader) {
    const std::optional<std::string> count = reader.line(noDeadline);
    if (count != "3" && count != "4") return std::nullopt;
    std::optional<std::string> subject = reader.field(noDeadline), to = reader.field(noDeadline),
                               plain = reader.field(noDeadline);
    if (!subject || !to || !plain) return std::nullopt;
    MailContent content{std::move(*subject), std::move(*to), std::move(*plain), std::nullopt};
    // Count 4 with a zero-length last field gives an HTML body that is present but empty; count 3
    // leaves it unset.
    if (count == "4" && !(content.htmlBody = reader.field(noDeadline))) return std::nullopt;
    return content;
}

std::string encodeMailResponse(const MailResponse& response) {
    std::string out = response.built ? "ok\n" : "error\n";
    appendField(out, response.text);
    return out;
}

// The deadline is a point in time, so the status line and the text share it rather than each
// getting a full wait.
std::optional<MailResponse> readMailResponse(FrameReader& reader, std::chrono::steady_clock::time_point deadline) {
    const std::optional<std::string> status = reader.line(deadline);
    if (status != "ok" && status != "error") return std::nullopt;
    std::optional<std::string> text = reader.field(deadline);
    if (!text) return std::nullopt;
    return MailResponse{status == "ok", std::move(*text)};
}

}  // namespace halvik::server
