// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Helpers of the script bridge tests: a private folder for script files, and luac5.4.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace halvik::script::testing {

// A fresh folder under the temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "halvik-script-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

    // Writes `content` to the file `name` in the folder and returns its path.
    std::filesystem::path write(std::string_view name, std::string_view content) const {
        const auto file = path_ / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
        return file;
    }

    // Writes Lua source to `name`.lua and compiles it with luac5.4 into `name`; returns the chunk's path.
    std::filesystem::path compile(std::string_view name, std::string_view source,
                                  bool stripDebugInformation = false) const {
        const auto sourceFile = write(std::string(name) + ".lua", source);
        const auto chunk = path_ / name;
        const std::string command = std::string("luac5.4 ") + (stripDebugInformation ? "-s " : "") + "-o '" +
                                    chunk.string() + "' '" + sourceFile.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return chunk;
    }

    [[nodiscard]] std::string read(const std::filesystem::path& file) const {
        std::string content;
        if (FILE* stream = std::fopen(file.c_str(), "rb")) {
            char buffer[4096];
            size_t count = 0;
            while ((count = std::fread(buffer, 1, sizeof buffer, stream)) > 0) content.append(buffer, count);
            std::fclose(stream);
        }
        return content;
    }

private:
    std::filesystem::path path_;
};

}  // namespace halvik::script::testing

#include "halvik/script/descriptor.h"

#include <ostream>

namespace halvik::script {

// Readable descriptors in test failures: 'utxt'("a"), [..], {'abcd': ..}, 'comp'<8 bytes>.
inline void PrintTo(const Descriptor& descriptor, std::ostream* out) {
    const FourCharCode type = descriptor.descriptorType();
    if (const auto text = descriptor.stringValue()) {
        *out << '"';
        for (char16_t c : *text) {
            if (c < 0x80) {
                *out << static_cast<char>(c);
            } else {
                *out << "\\u" << std::hex << static_cast<unsigned>(c) << std::dec;
            }
        }
        *out << '"';
    } else if (descriptor.isList()) {
        *out << '[';
        for (const auto& element : descriptor.elements()) {
            PrintTo(element, out);
            *out << ", ";
        }
        *out << ']';
    } else if (descriptor.isRecord()) {
        *out << '{';
        for (const auto& [keyword, value] : descriptor.fields()) {
            *out << '\'' << fourCharString(keyword) << "': ";
            PrintTo(value, out);
            *out << ", ";
        }
        *out << '}';
    } else {
        *out << '\'' << fourCharString(type) << "'<";
        for (std::byte b : descriptor.data()) *out << std::hex << static_cast<unsigned>(b) << std::dec << ' ';
        *out << '>';
    }
}

}  // namespace halvik::script
