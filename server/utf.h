// UTF-8 <-> UTF-16 for the server's boundaries (bus strings, mail text, log messages).
#pragma once

#include <string>
#include <string_view>

namespace halvik::server {

// Ill-formed input (a lone surrogate, a bad byte sequence) becomes U+FFFD; nothing is dropped.
[[nodiscard]] std::u16string toUtf16(std::string_view utf8);
[[nodiscard]] std::string toUtf8(std::u16string_view utf16);

}  // namespace halvik::server
