/*
 * Reads a file's type code from an extended attribute and returns it as UTF-16 in single quotes.
 */
#include "file_type.h"

#include "utf.h"

#include <sys/xattr.h>

#include <array>

namespace halvik::script::detail {

std::optional<std::u16string> fileType(std::u16string_view path) {
    std::array<char, 16> code{};
    const ssize_t length = getxattr(utf8FromUtf16(path).c_str(), "user.halvik.type", code.data(), code.size());
    // An empty attribute counts as none, and so does one longer than the 16-byte buffer, for which
    // getxattr fails.
    if (length <= 0) return std::nullopt;
    return u"'" + utf16FromUtf8(std::string_view(code.data(), static_cast<size_t>(length))) + u"'";
}

}  // namespace halvik::script::detail
