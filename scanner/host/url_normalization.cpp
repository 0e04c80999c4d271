#include "host/url_normalization.h"

#include <uriparser/Uri.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace halvik::scanner {
namespace {

bool isTrimmed(char16_t c) { return c <= u' '; }  // C0 controls and space
bool isDropped(char16_t c) { return c == u'\t' || c == u'\n' || c == u'\r'; }

bool needsEncoding(char16_t c) {
    static constexpr std::u16string_view encoded = u" \"<>\\^`{|}";
    return c >= 0x7F || encoded.find(c) != std::u16string_view::npos;
}

void appendPercentEncoded(std::string& out, char32_t point) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::array<uint8_t, 4> bytes{};
    std::size_t count = 0;
    if (point < 0x80) {
        bytes[count++] = static_cast<uint8_t>(point);
    } else if (point < 0x800) {
        bytes[count++] = static_cast<uint8_t>(0xC0 | (point >> 6));
        bytes[count++] = static_cast<uint8_t>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        bytes[count++] = static_cast<uint8_t>(0xE0 | (point >> 12));
        bytes[count++] = static_cast<uint8_t>(0x80 | ((point >> 6) & 0x3F));
        bytes[count++] = static_cast<uint8_t>(0x80 | (point & 0x3F));
    } else {
        bytes[count++] = static_cast<uint8_t>(0xF0 | (point >> 18));
        bytes[count++] = static_cast<uint8_t>(0x80 | ((point >> 12) & 0x3F));
        bytes[count++] = static_cast<uint8_t>(0x80 | ((point >> 6) & 0x3F));
        bytes[count++] = static_cast<uint8_t>(0x80 | (point & 0x3F));
    }
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back('%');
        out.push_back(hex[bytes[i] >> 4]);
        out.push_back(hex[bytes[i] & 0xF]);
    }
}

// Steps 1-3: the link as ASCII ready for the URI parser.
std::string asciiReference(std::u16string_view link) {
    while (!link.empty() && isTrimmed(link.front())) link.remove_prefix(1);
    while (!link.empty() && isTrimmed(link.back())) link.remove_suffix(1);
    link = link.substr(0, link.find(u'#'));
    std::string out;
    out.reserve(link.size());
    for (std::size_t at = 0; at < link.size(); ++at) {
        const char16_t c = link[at];
        if (isDropped(c)) continue;
        if (!needsEncoding(c)) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        char32_t point = c;
        if (c >= 0xD800 && c <= 0xDBFF && at + 1 < link.size() && link[at + 1] >= 0xDC00 && link[at + 1] <= 0xDFFF) {
            point = 0x10000 + ((char32_t{c} - 0xD800) << 10) + (char32_t{link[at + 1]} - 0xDC00);
            ++at;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            point = 0xFFFD;
        }
        appendPercentEncoded(out, point);
    }
    return out;
}

// Step 4 through uriparser; empty when `reference` is no URI reference.
std::string syntacticallyNormalized(const std::string& reference) {
    UriUriA uri;
    const char* errorAt = nullptr;
    if (uriParseSingleUriExA(&uri, reference.data(), reference.data() + reference.size(), &errorAt) != URI_SUCCESS) {
        return {};
    }
    std::string normalized;
    int length = 0;
    if (uriNormalizeSyntaxA(&uri) == URI_SUCCESS && uriToStringCharsRequiredA(&uri, &length) == URI_SUCCESS) {
        normalized.resize(static_cast<std::size_t>(length) + 1);
        if (uriToStringA(normalized.data(), &uri, length + 1, nullptr) == URI_SUCCESS) {
            normalized.resize(static_cast<std::size_t>(length));
        } else {
            normalized.clear();
        }
    }
    uriFreeUriMembersA(&uri);
    return normalized;
}

struct SchemeDefaults {
    std::string_view scheme;
    std::string_view port;
    bool pathIsSlash;  // an empty path means "/"
};

constexpr std::array<SchemeDefaults, 6> schemeDefaults = {{{"http", "80", true},
                                                          {"https", "443", true},
                                                          {"ws", "80", true},
                                                          {"wss", "443", true},
                                                          {"ftp", "21", false},
                                                          {"rtsp", "554", false}}};

// Step 5 on the normalized text (scheme already lower-case).
void applySchemeDefaults(std::string& url) {
    const std::size_t separator = url.find("://");
    if (separator == std::string::npos) return;
    const std::string_view scheme(url.data(), separator);
    const auto known = std::find_if(schemeDefaults.begin(), schemeDefaults.end(),
                                    [scheme](const SchemeDefaults& entry) { return entry.scheme == scheme; });
    if (known == schemeDefaults.end()) return;
    const std::size_t authorityBegin = separator + 3;
    std::size_t authorityEnd = url.find_first_of("/?", authorityBegin);
    if (authorityEnd == std::string::npos) authorityEnd = url.size();
    const std::string_view authority(url.data() + authorityBegin, authorityEnd - authorityBegin);
    const std::size_t colon = authority.rfind(':');
    const std::size_t hostBegin = authority.rfind('@');
    const std::size_t literalEnd = authority.rfind(']');
    if (colon != std::string_view::npos && (hostBegin == std::string_view::npos || colon > hostBegin) &&
        (literalEnd == std::string_view::npos || colon > literalEnd)) {
        const std::string_view port = authority.substr(colon + 1);
        if (port.empty() || port == known->port) {
            url.erase(authorityBegin + colon, port.size() + 1);
            authorityEnd -= port.size() + 1;
        }
    }
    if (known->pathIsSlash && (authorityEnd == url.size() || url[authorityEnd] == '?')) url.insert(authorityEnd, 1, '/');
}

}  // namespace

std::u16string normalizedStringURL(std::u16string_view link) {
    const std::string reference = asciiReference(link);
    if (reference.empty()) return {};
    std::string url = syntacticallyNormalized(reference);
    applySchemeDefaults(url);
    return std::u16string(url.begin(), url.end());
}

}  // namespace halvik::scanner
