// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "host/url_normalization.h"

#include <uriparser/Uri.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "halvik/chars/utf16.h"
#include "halvik/chars/utf8.h"

namespace halvik::scanner {
namespace {

bool isTrimmed(char16_t c) { return c <= u' '; }  // C0 controls and space
bool isDropped(char16_t c) { return c == u'\t' || c == u'\n' || c == u'\r'; }

bool needsEncoding(char16_t c) {
    static constexpr std::u16string_view encoded = u" \"<>\\^`{|}";
    return c >= 0x7F || encoded.find(c) != std::u16string_view::npos;
}

// The UTF-8 bytes of `point`, each as %XX; a lone surrogate as U+FFFD.
void appendPercentEncoded(std::string& out, char32_t point) {
    static constexpr char hex[] = "0123456789ABCDEF";
    if (point >= 0xD800 && point <= 0xDFFF) point = 0xFFFD;
    char bytes[4];
    const std::size_t count = writeUtf8(point, bytes);
    for (std::size_t i = 0; i < count; ++i) {
        const auto byte = static_cast<uint8_t>(bytes[i]);
        out.push_back('%');
        out.push_back(hex[byte >> 4]);
        out.push_back(hex[byte & 0xF]);
    }
}

// Steps 1-3: the link as ASCII ready for the URI parser.
std::string asciiReference(std::u16string_view link) {
    while (!link.empty() && isTrimmed(link.front())) link.remove_prefix(1);
    while (!link.empty() && isTrimmed(link.back())) link.remove_suffix(1);
    link = link.substr(0, link.find(u'#'));
    std::string out;
    out.reserve(link.size());
    for (std::size_t at = 0; at < link.size();) {
        const char16_t c = link[at];
        if (needsEncoding(c)) {
            appendPercentEncoded(out, nextCodePoint(link, at));
            continue;
        }
        if (!isDropped(c)) out.push_back(static_cast<char>(c));
        ++at;
    }
    return out;
}

// Step 4 through uriparser for what it reads and writes well (syntax, scheme, user info, host,
// query, IPv6 literals); the path is left alone for removeDotSegments. Empty when `reference` is
// no URI reference.
std::string parsedAndWritten(const std::string& reference) {
    UriUriA uri;
    const char* errorAt = nullptr;
    if (uriParseSingleUriExA(&uri, reference.data(), reference.data() + reference.size(), &errorAt) != URI_SUCCESS) {
        return {};
    }
    constexpr unsigned allButPath = URI_NORMALIZE_SCHEME | URI_NORMALIZE_USER_INFO | URI_NORMALIZE_HOST |
                                    URI_NORMALIZE_QUERY | URI_NORMALIZE_FRAGMENT;
    std::string written;
    int length = 0;
    if (uriNormalizeSyntaxExA(&uri, allButPath) == URI_SUCCESS &&
        uriToStringCharsRequiredA(&uri, &length) == URI_SUCCESS) {
        written.resize(static_cast<std::size_t>(length) + 1);
        if (uriToStringA(written.data(), &uri, length + 1, nullptr) == URI_SUCCESS) {
            written.resize(static_cast<std::size_t>(length));
        } else {
            written.clear();
        }
    }
    uriFreeUriMembersA(&uri);
    return written;
}

constexpr bool isUnreserved(char c) {
    return ascii::isLetterOrDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// Every percent-encoded triplet, in every component: an unreserved character decoded, any other
// written with upper-case hex digits (the host's lower-casing must not reach them).
void normalizePercentEncodings(std::string& url) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::size_t out = 0;
    for (std::size_t at = 0; at < url.size(); ++at) {
        const int high = url[at] == '%' && at + 2 < url.size() ? ascii::hexDigitValue(url[at + 1]) : -1;
        const int low = high >= 0 ? ascii::hexDigitValue(url[at + 2]) : -1;
        if (low < 0) {
            url[out++] = url[at];
            continue;
        }
        const auto decoded = static_cast<char>(high * 16 + low);
        if (isUnreserved(decoded)) {
            url[out++] = decoded;
        } else {
            url[out++] = '%';
            url[out++] = hex[high];
            url[out++] = hex[low];
        }
        at += 2;
    }
    url.resize(out);
}

// The parts of a written URI reference around its path.
struct ReferenceParts {
    std::size_t pathBegin = 0;
    std::size_t pathEnd = 0;
    bool hasScheme = false;
    bool hasAuthority = false;
};

ReferenceParts partsOf(std::string_view url) {
    ReferenceParts parts;
    const std::size_t colon = url.find(':');
    if (colon != std::string_view::npos && url.find_first_of("/?") > colon) {
        parts.hasScheme = true;
        parts.pathBegin = colon + 1;
    }
    if (url.substr(parts.pathBegin, 2) == "//") {
        parts.hasAuthority = true;
        parts.pathBegin = std::min(url.find_first_of("/?", parts.pathBegin + 2), url.size());
    }
    parts.pathEnd = std::min(url.find('?', parts.pathBegin), url.size());
    return parts;
}

// `path` without its dot segments. A path that begins with '/' (and the rootless path of a URI)
// is read as RFC 3986 5.2.4 reads it, where ".." above the root is dropped; a relative-path
// reference keeps the ".." segments it begins with, as they still lead somewhere once resolved.
std::string removeDotSegments(std::string_view path, bool relativeReference) {
    const bool rooted = path.starts_with('/');
    if (rooted) path.remove_prefix(1);
    std::vector<std::string_view> kept;
    for (std::size_t begin = 0; begin <= path.size() && !path.empty();) {
        const std::size_t end = std::min(path.find('/', begin), path.size());
        const std::string_view segment = path.substr(begin, end - begin);
        const bool last = end == path.size();
        begin = end + 1;
        if (segment == ".") {
            if (last) kept.emplace_back();  // "a/." is the folder "a/"
            continue;
        }
        if (segment == "..") {
            if (!kept.empty() && kept.back() != "..") {
                kept.pop_back();
            } else if (relativeReference) {
                kept.push_back(segment);
                continue;
            }
            if (last) kept.emplace_back();
            continue;
        }
        kept.push_back(segment);
    }
    std::string result = rooted ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) result.push_back('/');
        result.append(kept[i]);
    }
    // A relative-path reference must not become rooted, nor read its first segment as a scheme.
    if (relativeReference && !kept.empty() &&
        (kept.front().empty() || kept.front().find(':') != std::string_view::npos)) {
        result.insert(0, "./");
    }
    return result;
}

// The host's letters lower-cased again once its percent-encodings are decoded, the hex digits of
// those left as they are.
void lowerHost(std::string& url, const ReferenceParts& parts) {
    if (!parts.hasAuthority) return;
    const std::size_t authorityBegin = url.find("//") + 2;
    const std::string_view authority(url.data() + authorityBegin, parts.pathBegin - authorityBegin);
    const std::size_t at = authority.rfind('@');
    for (std::size_t i = authorityBegin + (at == std::string_view::npos ? 0 : at + 1); i < parts.pathBegin; ++i) {
        if (url[i] == '%') {
            i += 2;
        } else {
            url[i] = ascii::lowercased(url[i]);
        }
    }
}

// Step 5 on the path of the written reference.
void normalizePath(std::string& url, const ReferenceParts& parts) {
    const std::string_view path(url.data() + parts.pathBegin, parts.pathEnd - parts.pathBegin);
    const bool relativeReference = !parts.hasScheme && !parts.hasAuthority && !path.starts_with('/');
    std::string normalized = removeDotSegments(path, relativeReference);
    // A path beginning "//" where no authority is would be read as one.
    if (!parts.hasAuthority && normalized.starts_with("//")) normalized.insert(0, "/.");
    url.replace(parts.pathBegin, path.size(), normalized);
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

// Step 6 on the normalized text (scheme already lower-case).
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
        const std::string_view value = port.substr(std::min(port.find_first_not_of('0'), port.size()));
        if (port.empty() || value == known->port) {
            url.erase(authorityBegin + colon, port.size() + 1);
            authorityEnd -= port.size() + 1;
        }
    }
    if (known->pathIsSlash && (authorityEnd == url.size() || url[authorityEnd] == '?'))
        url.insert(authorityEnd, 1, '/');
}

// Whether `reference` is its own normal form without parsing: a path (with a query or not) of
// unreserved characters, sub-delimiters, '@' and '/', beginning neither with "//" nor with '?',
// without dot segments, and holding no ':' (so no scheme, port or colon in a first segment) and
// no '%'. Most links of a page are of this kind ("/media/clip.mp4?ref=home&amp;pos=2"). Such a
// link written in UTF-16 needs no step before the parse either: nothing in it is trimmed,
// dropped or encoded.
constexpr std::array<bool, 128> plainInReference = [] {
    std::array<bool, 128> plain{};
    for (std::size_t c = 0; c < plain.size(); ++c) plain[c] = isUnreserved(static_cast<char>(c));
    for (const char c : std::string_view("!$&'()*+,;=@/?")) plain[static_cast<std::size_t>(c)] = true;
    return plain;
}();

template <class Char>
bool isAlreadyNormal(std::basic_string_view<Char> reference) {
    const auto allowed = [](Char c) {
        return static_cast<uint32_t>(c) < 0x80 && plainInReference[static_cast<std::size_t>(c)];
    };
    if (reference.empty() || reference[0] == '?' ||
        (reference.size() >= 2 && reference[0] == '/' && reference[1] == '/'))
        return false;
    std::size_t segmentBegin = 0;
    bool inQuery = false;
    for (std::size_t at = 0; at <= reference.size(); ++at) {
        const Char c = at < reference.size() ? reference[at] : Char{0};
        if (c != 0 && !allowed(c)) return false;
        if (inQuery || (c != '/' && c != '?' && c != 0)) continue;
        const std::size_t length = at - segmentBegin;
        if ((length == 1 || length == 2) && reference[segmentBegin] == '.' && reference[at - 1] == '.') return false;
        segmentBegin = at + 1;
        inQuery = c == '?';
    }
    return true;
}

// The normal form of a link that is not already in it.
std::u16string normalizedByParsing(std::u16string_view link) {
    const std::string reference = asciiReference(link);
    if (reference.empty()) return {};
    if (isAlreadyNormal(std::string_view(reference))) return std::u16string(reference.begin(), reference.end());
    std::string url = parsedAndWritten(reference);
    if (url.empty()) return {};
    normalizePercentEncodings(url);
    const ReferenceParts parts = partsOf(url);
    lowerHost(url, parts);
    normalizePath(url, parts);
    applySchemeDefaults(url);
    return std::u16string(url.begin(), url.end());
}

}  // namespace

std::u16string normalizedStringURL(std::u16string_view link) {
    if (isAlreadyNormal(link)) return std::u16string(link);
    return normalizedByParsing(link);
}

std::u16string_view normalizedStringURLIn(std::u16string& scratch, std::u16string_view link) {
    if (isAlreadyNormal(link)) return link;
    scratch = normalizedByParsing(link);
    return scratch;
}

}  // namespace halvik::scanner
