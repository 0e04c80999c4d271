// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/text/base64.h"

#include <simdutf.h>

#include <algorithm>
#include <array>

#include "common/unfilled_string.h"
#include "transcoding/transcode.h"

namespace halvik {

std::u16string encodebase64(std::u16string_view text) {
    const std::size_t n = text.size();
    const std::size_t length = n / 3 * 4 + (n % 3 == 0 ? 0 : n % 3 + 1);
    return detail::writtenString<std::u16string>(length, [&](char16_t* out, std::size_t) {
        // A block at a time, narrowed to bytes, encoded and widened into the result while it is in
        // the first-level cache. Blocks of a multiple of 3 bytes: only the last one ends short.
        constexpr std::size_t blockBytes = 3 * 1024;
        std::array<char, blockBytes> bytes;
        std::array<char, blockBytes / 3 * 4> characters;
        std::size_t written = 0;
        for (std::size_t at = 0; at < n; at += blockBytes) {
            const std::size_t count = std::min(blockBytes, n - at);
            detail::utf16ToLatin1(text.data() + at, count, bytes.data(), '?', detail::Substitution::perCodeUnit);
            const std::size_t encoded =
                simdutf::binary_to_base64(bytes.data(), count, characters.data(), simdutf::base64_default_no_padding);
            written += detail::latin1ToUtf16(characters.data(), encoded, out + written);
        }
        return written;
    });
}

}  // namespace halvik
