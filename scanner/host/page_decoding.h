// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Decoding the bytes of an HTML page into UTF-16, choosing the encoding as browsers do.
#pragma once

#include <string>
#include <string_view>

namespace halvik::scanner {

struct DecodedPage {
    std::u16string text;
    // The Encoding Standard's name of the encoding the bytes were read in ("UTF-8",
    // "windows-1252", "Shift_JIS", "replacement", ...).
    std::string encoding;
};

// The encoding is taken from, in this order: a byte order mark (UTF-8, UTF-16LE, UTF-16BE;
// the mark is dropped), the <meta> prescan of the first 1024 bytes (see metaCharsetOfPage),
// UTF-8 when all bytes are well-formed UTF-8, else windows-1252. The bytes are then read by that
// encoding's decoder of the Encoding Standard: each error is one U+FFFD, never a dropped
// character, and the labels of the replacement encoding (iso-2022-kr, hz-gb-2312, ...) make the
// page one U+FFFD.
[[nodiscard]] DecodedPage decodePage(std::string_view bytes);

// The name of the encoding the HTML standard's prescan finds in the first 1024 bytes: the first
// <meta> whose charset attribute, or http-equiv="content-type" with a content attribute holding
// "charset=", names an encoding by one of its labels. Comments and the attributes of other tags
// are skipped; a tag or comment that the 1024 bytes cut off ends the prescan with nothing. A
// UTF-16 label gives "UTF-8" (a page whose tag reads as ASCII is not UTF-16) and x-user-defined
// gives "windows-1252". Empty when there is no such declaration.
[[nodiscard]] std::string metaCharsetOfPage(std::string_view bytes);

}  // namespace halvik::scanner
