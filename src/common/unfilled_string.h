// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Private: strings whose code units are all written by the caller, never filled before.
#pragma once

#include <cstddef>
#include <string>

namespace halvik::detail {

// Makes `text` hold what `write(data, capacity)` writes into room for `capacity` units; `write`
// returns the number of units it wrote (at most `capacity`), which becomes the length. The room
// is not filled first, and storage `text` already has is reused.
template <class CharT, class Write>
void overwrite(std::basic_string<CharT>& text, std::size_t capacity, Write write) {
    // The room handed to the operation may exceed what was asked for (libstdc++ 12 passes the
    // grown capacity); `write` is given exactly `capacity`.
    text.resize_and_overwrite(
        capacity, [&write, capacity](CharT* data, std::size_t) -> std::size_t { return write(data, capacity); });
}

// A new string written as by overwrite.
template <class String, class Write>
String writtenString(std::size_t capacity, Write write) {
    String text;
    overwrite(text, capacity, write);
    return text;
}

}  // namespace halvik::detail
