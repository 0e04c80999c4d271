// The text-string layer's own whitespace trimming.
#pragma once

#include <string_view>

namespace halvik {

// `text` without its leading and trailing code units of the whitespace-and-newline set
// (Zs, Zl, Zp, U+0009..U+000D, U+0085); a view into `text`, empty when nothing is left.
[[nodiscard]] std::u16string_view trimmedWhitespaceAndNewlines(std::u16string_view text) noexcept;

}  // namespace halvik
