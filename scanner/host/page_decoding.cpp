#include "host/page_decoding.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/windows_1252.h"

namespace halvik::scanner {
namespace {

constexpr std::string_view utf8Name = "UTF-8";
constexpr std::string_view windows1252Name = "windows-1252";

uint8_t byteAt(std::string_view bytes, std::size_t at) { return static_cast<uint8_t>(bytes[at]); }

// Widens the ASCII run at the start of bytes[at, end) into `out`; returns where it stopped.
std::size_t widenAscii(std::string_view bytes, std::size_t at, char16_t*& out) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; bytes.size() - at >= 16; at += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at));
        if (_mm_movemask_epi8(block) != 0) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(block, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(block, zero));
        out += 16;
    }
#endif
    for (; at < bytes.size() && byteAt(bytes, at) < 0x80; ++at) *out++ = static_cast<char16_t>(bytes[at]);
    return at;
}

// UTF-8 into UTF-16. Malformed sequences become one U+FFFD per maximal ill-formed part (the
// WHATWG decoder), or make the call fail when `strict`.
std::optional<std::u16string> decodeUtf8(std::string_view bytes, bool strict) {
    std::u16string text(bytes.size(), u'\0');  // never more code units than bytes
    char16_t* out = text.data();
    std::size_t at = 0;
    while (at < bytes.size()) {
        at = widenAscii(bytes, at, out);
        if (at >= bytes.size()) break;
        const uint8_t lead = byteAt(bytes, at);
        int needed = 0;
        uint8_t lower = 0x80;
        uint8_t upper = 0xBF;
        char32_t point = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            needed = 1;
            point = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            needed = 2;
            point = lead & 0x0Fu;
            if (lead == 0xE0) lower = 0xA0;
            if (lead == 0xED) upper = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            needed = 3;
            point = lead & 0x07u;
            if (lead == 0xF0) lower = 0x90;
            if (lead == 0xF4) upper = 0x8F;  // nothing past U+10FFFF
        }
        std::size_t next = at + 1;
        bool wellFormed = needed > 0;
        for (int i = 0; wellFormed && i < needed; ++i, ++next) {
            if (next >= bytes.size() || byteAt(bytes, next) < lower || byteAt(bytes, next) > upper) {
                wellFormed = false;
                break;
            }
            point = (point << 6) | (byteAt(bytes, next) & 0x3Fu);
            lower = 0x80;
            upper = 0xBF;
        }
        if (!wellFormed) {
            if (strict) return std::nullopt;
            *out++ = u'\uFFFD';
        } else if (point < 0x10000) {
            *out++ = static_cast<char16_t>(point);
        } else {
            *out++ = static_cast<char16_t>(0xD7C0 + (point >> 10));
            *out++ = static_cast<char16_t>(0xDC00 + (point & 0x3FF));
        }
        at = next;
    }
    text.resize(static_cast<std::size_t>(out - text.data()));
    return text;
}

std::u16string decodeWindows1252(std::string_view bytes) {
    std::u16string text(bytes.size(), u'\0');
    char16_t* out = text.data();
    std::size_t at = 0;
    while (at < bytes.size()) {
        at = widenAscii(bytes, at, out);
        if (at >= bytes.size()) break;
        const uint8_t byte = byteAt(bytes, at++);
        *out++ = byte < 0xA0 ? detail::windows1252High[byte - 0x80u] : static_cast<char16_t>(byte);
    }
    return text;
}

std::u16string decodeUtf16(std::string_view bytes, bool bigEndian) {
    std::u16string text;
    text.reserve(bytes.size() / 2 + 1);
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
        const auto first = byteAt(bytes, at);
        const auto second = byteAt(bytes, at + 1);
        text.push_back(static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first));
    }
    if (bytes.size() % 2 != 0) text.push_back(u'\uFFFD');
    return text;
}

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter openConverter(const std::string& name) {
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(name.c_str(), &status));
    if (U_FAILURE(status)) return nullptr;
    return converter;
}

// Any other charset through ICU; malformed input becomes ICU's substitute (U+FFFD).
std::u16string decodeWithIcu(std::string_view bytes, const std::string& name) {
    const Converter converter = openConverter(name);
    if (!converter) return *decodeUtf8(bytes, false);
    std::u16string text;
    const auto length = static_cast<int32_t>(std::min<std::size_t>(bytes.size(), INT32_MAX / 2));
    UErrorCode status = U_ZERO_ERROR;
    const int32_t needed = ucnv_toUChars(converter.get(), nullptr, 0, bytes.data(), length, &status);
    text.resize(static_cast<std::size_t>(needed));
    status = U_ZERO_ERROR;
    ucnv_reset(converter.get());
    ucnv_toUChars(converter.get(), text.data(), needed, bytes.data(), length, &status);
    return text;
}

std::u16string decodeAs(std::string_view bytes, const std::string& encoding) {
    if (encoding == utf8Name) return *decodeUtf8(bytes, false);
    if (encoding == windows1252Name) return decodeWindows1252(bytes);
    return decodeWithIcu(bytes, encoding);
}

// --- the prescan for <meta> ---

bool isSpaceByte(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

char lowerByte(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

bool startsWithNoCase(std::string_view bytes, std::size_t at, std::string_view lower) {
    if (bytes.size() - std::min(at, bytes.size()) < lower.size()) return false;
    for (std::size_t i = 0; i < lower.size(); ++i) {
        if (lowerByte(bytes[at + i]) != lower[i]) return false;
    }
    return true;
}

bool isAsciiLetter(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

std::string trimmedLower(std::string_view label) {
    while (!label.empty() && (isSpaceByte(label.front()))) label.remove_prefix(1);
    while (!label.empty() && (isSpaceByte(label.back()))) label.remove_suffix(1);
    std::string lower(label);
    std::transform(lower.begin(), lower.end(), lower.begin(), lowerByte);
    return lower;
}

// The encoding a charset label names for a <meta> tag, empty when none is known.
std::string encodingOfLabel(std::string_view label) {
    static constexpr std::array<std::string_view, 6> utf8Labels = {
        "utf-8", "utf8", "unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "x-unicode20utf8"};
    static constexpr std::array<std::string_view, 8> utf16Labels = {
        "utf-16", "utf-16le", "utf-16be", "unicode", "unicodefeff", "unicodefffe", "csunicode", "ucs-2"};
    static constexpr std::array<std::string_view, 18> windows1252Labels = {
        "ansi_x3.4-1968", "ascii",  "cp1252",      "cp819",          "csisolatin1", "ibm819",
        "iso-8859-1",     "iso-ir-100", "iso8859-1", "iso88591",     "iso_8859-1",  "iso_8859-1:1987",
        "l1",             "latin1", "us-ascii",    "windows-1252",   "x-cp1252",    "x-user-defined"};
    const std::string name = trimmedLower(label);
    if (name.empty()) return {};
    const auto among = [&name](const auto& labels) {
        return std::find(labels.begin(), labels.end(), name) != labels.end();
    };
    if (among(utf8Labels) || among(utf16Labels)) return std::string(utf8Name);
    if (among(windows1252Labels)) return std::string(windows1252Name);
    const Converter converter = openConverter(name);
    if (!converter) return {};
    UErrorCode status = U_ZERO_ERROR;
    const char* icuName = ucnv_getName(converter.get(), &status);
    if (U_FAILURE(status) || icuName == nullptr) return {};
    const char* ianaName = ucnv_getStandardName(icuName, "IANA", &status);
    return std::string(U_SUCCESS(status) && ianaName != nullptr ? ianaName : icuName);
}

// The charset named in a Content-Type value ("text/html; charset=koi8-r"), or nothing.
std::optional<std::string_view> charsetOfContent(std::string_view content) {
    std::size_t at = 0;
    for (;;) {
        std::size_t found = std::string_view::npos;
        for (std::size_t i = at; i + 7 <= content.size(); ++i) {
            if (startsWithNoCase(content, i, "charset")) {
                found = i;
                break;
            }
        }
        if (found == std::string_view::npos) return std::nullopt;
        at = found + 7;
        while (at < content.size() && isSpaceByte(content[at])) ++at;
        if (at >= content.size() || content[at] != '=') continue;
        ++at;
        while (at < content.size() && isSpaceByte(content[at])) ++at;
        if (at >= content.size()) return std::nullopt;
        const char quote = content[at];
        if (quote == '"' || quote == '\'') {
            const std::size_t end = content.find(quote, at + 1);
            if (end == std::string_view::npos) return std::nullopt;
            return content.substr(at + 1, end - at - 1);
        }
        std::size_t end = at;
        while (end < content.size() && !isSpaceByte(content[end]) && content[end] != ';') ++end;
        return content.substr(at, end - at);
    }
}

struct PrescanAttribute {
    std::string name;
    std::string value;
};

// The "get an attribute" step of the prescan: reads one attribute at `at`, nothing at '>'.
std::optional<PrescanAttribute> nextAttribute(std::string_view bytes, std::size_t& at) {
    while (at < bytes.size() && (isSpaceByte(bytes[at]) || bytes[at] == '/')) ++at;
    if (at >= bytes.size() || bytes[at] == '>') return std::nullopt;
    PrescanAttribute attribute;
    for (;; ++at) {
        if (at >= bytes.size()) return std::nullopt;
        const char c = bytes[at];
        if (c == '=' && !attribute.name.empty()) break;
        if (isSpaceByte(c)) {
            while (at < bytes.size() && isSpaceByte(bytes[at])) ++at;
            if (at >= bytes.size() || bytes[at] != '=') return attribute;
            break;
        }
        if (c == '/' || c == '>') return attribute;
        attribute.name.push_back(lowerByte(c));
    }
    ++at;  // '='
    while (at < bytes.size() && isSpaceByte(bytes[at])) ++at;
    if (at >= bytes.size()) return std::nullopt;
    const char quote = bytes[at];
    if (quote == '"' || quote == '\'') {
        const std::size_t end = bytes.find(quote, at + 1);
        if (end == std::string_view::npos) return std::nullopt;
        for (std::size_t i = at + 1; i < end; ++i) attribute.value.push_back(lowerByte(bytes[i]));
        at = end + 1;
        return attribute;
    }
    if (quote == '>') return attribute;
    for (; at < bytes.size() && !isSpaceByte(bytes[at]) && bytes[at] != '>'; ++at) {
        attribute.value.push_back(lowerByte(bytes[at]));
    }
    return attribute;
}

// The encoding one <meta> tag declares, reading its attributes from `at`.
std::string encodingOfMeta(std::string_view bytes, std::size_t& at) {
    bool gotPragma = false;
    std::optional<bool> needPragma;
    std::string charset;
    std::vector<std::string> seen;  // the first attribute of a name counts
    while (auto attribute = nextAttribute(bytes, at)) {
        if (std::find(seen.begin(), seen.end(), attribute->name) != seen.end()) continue;
        seen.push_back(attribute->name);
        if (attribute->name == "http-equiv") {
            gotPragma = gotPragma || attribute->value == "content-type";
        } else if (attribute->name == "content" && charset.empty()) {
            if (const auto label = charsetOfContent(attribute->value)) {
                charset = encodingOfLabel(*label);
                needPragma = true;
            }
        } else if (attribute->name == "charset") {
            charset = encodingOfLabel(attribute->value);
            needPragma = false;
        }
    }
    if (!needPragma || (*needPragma && !gotPragma)) return {};
    return charset;
}

}  // namespace

std::string metaCharsetOfPage(std::string_view page) {
    const std::string_view bytes = page.substr(0, 1024);
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes[at] != '<') {
            ++at;
            continue;
        }
        if (bytes.substr(at, 4) == "<!--") {
            const std::size_t end = bytes.find("-->", at + 2);
            if (end == std::string_view::npos) break;
            at = end + 3;
        } else if (startsWithNoCase(bytes, at, "<meta") && at + 5 < bytes.size() &&
                   (isSpaceByte(bytes[at + 5]) || bytes[at + 5] == '/')) {
            at += 5;
            std::string encoding = encodingOfMeta(bytes, at);
            if (!encoding.empty()) return encoding;
        } else if (at + 1 < bytes.size() &&
                   (isAsciiLetter(bytes[at + 1]) ||
                    (bytes[at + 1] == '/' && at + 2 < bytes.size() && isAsciiLetter(bytes[at + 2])))) {
            while (at < bytes.size() && !isSpaceByte(bytes[at]) && bytes[at] != '>') ++at;
            while (nextAttribute(bytes, at)) {
            }
        } else if (at + 1 < bytes.size() && (bytes[at + 1] == '!' || bytes[at + 1] == '/' || bytes[at + 1] == '?')) {
            const std::size_t end = bytes.find('>', at);
            if (end == std::string_view::npos) break;
            at = end + 1;
        } else {
            ++at;
        }
    }
    return {};
}

DecodedPage decodePage(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        return {*decodeUtf8(bytes.substr(3), false), std::string(utf8Name)};
    }
    if (bytes.starts_with("\xFE\xFF")) return {decodeUtf16(bytes.substr(2), true), "UTF-16BE"};
    if (bytes.starts_with("\xFF\xFE")) return {decodeUtf16(bytes.substr(2), false), "UTF-16LE"};
    if (std::string declared = metaCharsetOfPage(bytes); !declared.empty()) {
        std::u16string text = decodeAs(bytes, declared);
        return {std::move(text), std::move(declared)};
    }
    if (auto text = decodeUtf8(bytes, true)) return {std::move(*text), std::string(utf8Name)};
    return {decodeWindows1252(bytes), std::string(windows1252Name)};
}

}  // namespace halvik::scanner
