/*
 * Packs a mail's content into one string and unpacks it again. No field count is sent: decoding
 * takes three fields from the front, and whatever remains must be exactly one HTML body, so the
 * decoder needs the complete request at once.
 */
#include "mail_request.h"

#include <charconv>

namespace halvik::server {
namespace {

void appendField(std::string& request, std::string_view field) {
    request += std::to_string(field.size());
    request += '\n';
    request += field;
}

// The next field of `request`, which then starts after it; std::nullopt when there is none.
std::optional<std::string> takeField(std::string_view& request) {
    const size_t newline = request.find('\n');
    if (newline == std::string_view::npos || newline == 0) return std::nullopt;
    size_t length = 0;
    const auto [end, error] = std::from_chars(request.data(), request.data() + newline, length);
    // Comparing with the bytes left, rather than adding to `length`, keeps a huge length from
    // wrapping round. For "2\nhi", newline is 1 and 4 - 1 - 1 leaves 2, just enough.
    if (error != std::errc() || end != request.data() + newline || length > request.size() - newline - 1)
        return std::nullopt;
    std::string field(request.substr(newline + 1, length));
    request.remove_prefix(newline + 1 + length);
    return field;
}

}  // namespace

std::string encodeMailRequest(const MailContent& content) {
    std::string request;
    appendField(request, content.subject);
    appendField(request, content.to);
    appendField(request, content.plainBody);
    if (content.htmlBody) appendField(request, *content.htmlBody);
    return request;
}

std::optional<MailContent> decodeMailRequest(std::string_view request) {
    std::optional<std::string> subject = takeField(request), to = takeField(request), plain = takeField(request);
    if (!subject || !to || !plain) return std::nullopt;
    MailContent content{std::move(*subject), std::move(*to), std::move(*plain), std::nullopt};
    // An HTML body that is present but empty still arrives as "0\n", so it is not mistaken for
    // none.
    if (request.empty()) return content;
    content.htmlBody = takeField(request);
    if (!content.htmlBody || !request.empty()) return std::nullopt;
    return content;
}

}  // namespace halvik::server
