// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "host/page_decoding.h"

#include "halvik/unicode/encodings.h"
#include "host/meta_prescan.h"
#include "host/whatwg_decoding.h"

namespace halvik::scanner {

// Picks the encoding of a page and decodes it, the first evidence that applies deciding. This
// query looks at the meta tag alone, so it can disagree with decodePage: a page with a UTF-8 byte
// order mark that declares windows-1252 gives "windows-1252" here but "UTF-8" there.
std::string metaCharsetOfPage(std::string_view bytes) {
    const std::optional<whatwg::Encoding> encoding = prescanForMetaEncoding(bytes.substr(0, 1024));
    return encoding ? std::string(nameOf(*encoding)) : std::string();
}

DecodedPage decodePage(std::string_view bytes) {
    const auto decodedAs = [](std::string_view content, whatwg::Encoding encoding) {
        return DecodedPage{decode(content, encoding), std::string(nameOf(encoding))};
    };
    if (bytes.starts_with("\xEF\xBB\xBF")) return decodedAs(bytes.substr(3), whatwg::Encoding::utf_8);
    if (bytes.starts_with("\xFE\xFF")) return decodedAs(bytes.substr(2), whatwg::Encoding::utf_16be);
    if (bytes.starts_with("\xFF\xFE")) return decodedAs(bytes.substr(2), whatwg::Encoding::utf_16le);
    // A declaration wins even over bytes that are well-formed UTF-8, so this must precede the
    // UTF-8 trial below.
    if (const auto declared = prescanForMetaEncoding(bytes.substr(0, 1024))) return decodedAs(bytes, *declared);
    if (auto text = decodeString(bytes, UTF8StringEncoding)) {
        return {std::move(*text), std::string(nameOf(whatwg::Encoding::utf_8))};
    }
    return decodedAs(bytes, whatwg::Encoding::windows_1252);
}

}  // namespace halvik::scanner
