// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// File type codes in an extended attribute.
#include "halvik/path/file_type.h"

#include <sys/xattr.h>

#include "os/system_text.h"

namespace halvik {

namespace {
constexpr std::size_t typeLength = 4;

// A path with a NUL in it names no file (the system would read only the part before the NUL).
bool isUsablePath(std::u16string_view path) { return !path.empty() && path.find(u'\0') == std::u16string_view::npos; }
}  // namespace

std::optional<std::u16string> hfsTypeOfFile(std::u16string_view path) {
    if (!isUsablePath(path)) return std::nullopt;
    char type[typeLength + 1];  // one byte more, to tell a longer value from a four-byte one
    const ssize_t length = getxattr(detail::systemBytesOfText(path).c_str(), fileTypeAttribute, type, sizeof type);
    if (length != static_cast<ssize_t>(typeLength)) return std::nullopt;
    std::optional<std::u16string> code = decodeString(std::string_view(type, typeLength), MacOSRomanStringEncoding);
    if (!code) return std::nullopt;
    return u'\'' + *code + u'\'';
}

bool setHFSTypeOfFile(std::u16string_view path, std::string_view type) {
    if (type.size() != typeLength || !isUsablePath(path)) return false;
    return setxattr(detail::systemBytesOfText(path).c_str(), fileTypeAttribute, type.data(), type.size(), 0) == 0;
}

}  // namespace halvik
