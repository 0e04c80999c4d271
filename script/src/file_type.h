// The HFS type code of a file, as the library's file-type attribute records it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace halvik::script::detail {

// The quoted type ("'scpt'") from the attribute user.halvik.type; std::nullopt when there is none.
[[nodiscard]] std::optional<std::u16string> fileType(std::u16string_view path);

}  // namespace halvik::script::detail
