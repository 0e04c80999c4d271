// UTF-8 <-> UTF-16 for the Lua boundary: ill-formed input becomes U+FFFD, never an error.
#pragma once

#include <string>
#include <string_view>

namespace halvik::script::detail {

[[nodiscard]] std::u16string utf16FromUtf8(std::string_view utf8);
[[nodiscard]] std::string utf8FromUtf16(std::u16string_view utf16);
// True when the bytes are well-formed UTF-8.
[[nodiscard]] bool isValidUtf8(std::string_view bytes);

}  // namespace halvik::script::detail
