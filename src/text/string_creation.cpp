// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/text/string_creation.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "halvik/unicode/encodings.h"

namespace halvik {
namespace {

// The whole content of the file, or nullopt when it cannot be opened or read (a folder, say).
std::optional<std::string> fileBytes(const std::filesystem::path& path) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes.append(buffer, count);
    if (std::ferror(file.get())) return std::nullopt;
    return bytes;
}

// Reading files, a value that is negative as a signed 32-bit number leaves the encoding to the
// bytes, also where the value names an encoding.
bool leavesChoiceToTheBytes(StringEncoding encoding) { return static_cast<int32_t>(encoding) < 0; }

}  // namespace

std::optional<std::u16string> stringWithContentsOfFile(const std::filesystem::path& path, StringEncoding encoding) {
    const std::optional<std::string> bytes = fileBytes(path);
    if (!bytes) return std::nullopt;
    if (leavesChoiceToTheBytes(encoding)) return decodeStringInDetectedEncoding(*bytes);
    return decodeString(*bytes, encoding);
}

std::u16string stringWithCharacter(unichar c) { return std::u16string(1, c); }

std::optional<std::u16string> stringWithCString(const char* bytes, uint32_t length, StringEncoding encoding) {
    if (length == 0) return std::u16string();
    if (bytes == nullptr) return std::nullopt;
    return decodeString(std::string_view(bytes, length), encoding);
}

std::optional<std::u16string> stringWithCString(const char* bytes, StringEncoding encoding) {
    if (bytes == nullptr) return std::nullopt;
    return decodeString(std::string_view(bytes, std::strlen(bytes)), encoding);
}

std::string cStringUsingEncoding(std::u16string_view text, StringEncoding encoding) {
    return encodeString(text, encoding);
}

}  // namespace halvik
