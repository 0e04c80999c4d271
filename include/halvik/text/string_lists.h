// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Finding a text in a list of texts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace halvik {

// An element matches when its length in code units equals that of `text` and it is equal
// literally, or (NoCase) by full Unicode case folding; the length test comes first, so folding
// never matches texts of different lengths. An absent `text` or an empty list matches nothing;
// an empty `text` matches only an empty element.
[[nodiscard]] bool containsString(std::span<const std::u16string> strings, std::optional<std::u16string_view> text);
[[nodiscard]] bool containsStringNoCase(std::span<const std::u16string> strings,
                                        std::optional<std::u16string_view> text);

// The index of the LAST matching element, or NotFound: in {"a", "b", "a"}, "a" is at 2.
[[nodiscard]] uint32_t indexOfStringEqualTo(std::span<const std::u16string> strings,
                                            std::optional<std::u16string_view> text) noexcept;
[[nodiscard]] uint32_t indexOfStringEqualToNoCase(std::span<const std::u16string> strings,
                                                  std::optional<std::u16string_view> text) noexcept;

}  // namespace halvik
