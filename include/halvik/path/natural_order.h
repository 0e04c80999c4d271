// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Natural (number-aware) order of file names, in three strengths of case folding, and the same
// order applied to the last components of two paths.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace halvik {

// Compares `name` with `other` code unit by code unit. Where both hold an ASCII digit ('0'..'9'),
// the two runs of digits are compared by value ("file2" before "file10"; "007" equals "7") and
// the comparison goes on behind them. Elsewhere the first difference decides.
// Result, whose sign alone carries the order (negative: `name` comes first):
//   -1 or +1 for two numbers of different value;
//   fold(c1) - fold(c2) for the first two differing code units that are not both digits
//     ("File" vs "file": -32; "x 9" vs "x10": ' ' - '1' = -17);
//   otherwise the difference of the full lengths ("a007b" vs "a7b": +2; "" vs "a": -1);
//   -1 when `other` is absent.
// Digit runs of any length are compared by their exact value (no wrap-around past 2^32 - 1:
// "x4294967296" comes after "x5", and "x18446744073709551616" after "x4294967296").
// Reads both texts once, allocates nothing.
namespace detail {
// One entry per folding, so that a comparison made millions of times in a sort picks none, and
// the same for the last components of two paths; both texts are passed in registers.
[[nodiscard]] int32_t literalNaturalOrder(std::u16string_view name, std::u16string_view other) noexcept;
[[nodiscard]] int32_t upperNaturalOrder(std::u16string_view name, std::u16string_view other) noexcept;
[[nodiscard]] int32_t nonUmlautedUpperNaturalOrder(std::u16string_view name, std::u16string_view other) noexcept;
[[nodiscard]] int32_t literalLastComponentsOrder(std::u16string_view path, std::u16string_view other) noexcept;
[[nodiscard]] int32_t upperLastComponentsOrder(std::u16string_view path, std::u16string_view other) noexcept;
[[nodiscard]] int32_t nonUmlautedUpperLastComponentsOrder(std::u16string_view path, std::u16string_view other) noexcept;
}  // namespace detail

[[nodiscard]] inline int32_t compareWithLastPathComponent(std::u16string_view name,
                                                          std::optional<std::u16string_view> other) noexcept {
    return other ? detail::literalNaturalOrder(name, *other) : -1;
}
// The same with both sides' code units folded through toUpper ("File" equals "file").
[[nodiscard]] inline int32_t caseInsensitiveCompareWithLastPathComponent(
    std::u16string_view name, std::optional<std::u16string_view> other) noexcept {
    return other ? detail::upperNaturalOrder(name, *other) : -1;
}
// The same folded through umlautsToUpperAscii ("Äpfel" equals "apfel"). Does not compose
// first: a base letter with a combining mark differs from the composed letter.
[[nodiscard]] inline int32_t nonUmlautedCaseInsensitiveCompareWithLastPathComponent(
    std::u16string_view name, std::optional<std::u16string_view> other) noexcept {
    return other ? detail::nonUmlautedUpperNaturalOrder(name, *other) : -1;
}

// The three orders applied to lastPathComponent of `path` and of `other`; -1 when `other` is absent.
[[nodiscard]] inline int32_t compareLastPathComponent(std::u16string_view path,
                                                      std::optional<std::u16string_view> other) noexcept {
    return other ? detail::literalLastComponentsOrder(path, *other) : -1;
}
[[nodiscard]] inline int32_t caseInsensitiveCompareLastPathComponent(
    std::u16string_view path, std::optional<std::u16string_view> other) noexcept {
    return other ? detail::upperLastComponentsOrder(path, *other) : -1;
}
[[nodiscard]] inline int32_t nonUmlautedCaseInsensitiveCompareLastPathComponent(
    std::u16string_view path, std::optional<std::u16string_view> other) noexcept {
    return other ? detail::nonUmlautedUpperLastComponentsOrder(path, *other) : -1;
}

}  // namespace halvik
