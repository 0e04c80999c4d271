// The request that hands a mail's content to the message-building helper program and back:
// its fields as "<decimal length>\n<bytes>" one after the other (subject, to, plain body, then
// the HTML body when there is one), so any bytes, line ends included, travel unchanged.
#pragma once

#include "mail_message.h"

#include <optional>
#include <string>
#include <string_view>

namespace halvik::server {

[[nodiscard]] std::string encodeMailRequest(const MailContent& content);

// The content of a request; std::nullopt when it is not one (a field missing or cut short, a
// bad length, anything after the last field).
[[nodiscard]] std::optional<MailContent> decodeMailRequest(std::string_view request);

}  // namespace halvik::server
