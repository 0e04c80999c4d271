// Decoding the bytes of an HTML page into UTF-16, choosing the encoding as browsers do.
#pragma once

#include <string>
#include <string_view>

namespace halvik::scanner {

struct DecodedPage {
    std::u16string text;
    // The encoding the bytes were read in: "UTF-8", "UTF-16LE", "UTF-16BE", "windows-1252", or the
    // IANA name (else ICU's name) of another charset a <meta> tag declared.
    std::string encoding;
};

// The encoding is taken from, in this order: a byte order mark (UTF-8, UTF-16LE, UTF-16BE;
// the mark is dropped), the charset of a <meta> tag in the first 1024 bytes (see
// metaCharsetOfPage), UTF-8 when all bytes are well-formed UTF-8, else Windows-1252. Bytes that
// are malformed in the chosen encoding become U+FFFD; an odd last byte of UTF-16 too.
[[nodiscard]] DecodedPage decodePage(std::string_view bytes);

// The encoding a <meta charset="..."> or <meta http-equiv="Content-Type" content="...;
// charset=..."> in the first 1024 bytes declares, by the HTML prescan rules (comments and other
// tags are skipped, the first usable declaration counts). Labels of UTF-16 give "UTF-8" (the
// bytes cannot be UTF-16 when the tag is readable as ASCII), the labels of ISO-8859-1 and ASCII
// give "windows-1252" as in browsers; other labels ICU knows give their IANA name. Empty when there
// is no usable declaration.
[[nodiscard]] std::string metaCharsetOfPage(std::string_view bytes);

}  // namespace halvik::scanner
