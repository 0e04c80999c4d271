// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Feeds arbitrary bytes to the script loader as the content of a script file and compiles what
// loads. Nothing is run: precompiled chunks are trusted code, and running them is not the loader.
#include "halvik/script/script.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

const std::filesystem::path& scratchFile() {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("halvik-fuzz-script-" + std::to_string(getpid()) + ".scpt");
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = std::fopen(scratchFile().c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    halvik::script::ErrorInfo error;
    if (auto script = halvik::script::Script::load(scratchFile(), &error)) {
        if (!script->isCompiled()) (void)script->compile(&error);
        (void)script->source();
    }
    return 0;
}
