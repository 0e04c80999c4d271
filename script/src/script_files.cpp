// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/script/script_files.h"

#include "halvik/path/components.h"
#include "halvik/path/file_type.h"
#include "halvik/script/script.h"
#include "halvik/system/log.h"
#include "halvik/unicode/comparison.h"
#include "halvik/unicode/encodings.h"

#include <array>
#include <exception>

namespace halvik::script {

namespace {

constexpr std::array<std::u16string_view, 2> scriptExtensions{u"scpt", u"scptd"};
// The single quotes are part of each type string and comparison is exact, so a file type matches
// only when it is reported with its quotes, as in 'scpt' with 6 characters.
constexpr std::array<std::u16string_view, 3> scriptFileTypes{u"'scpt'", u"'osas'", u"'APPL'"};

// The equality tests of the recognition: absent never matches, lengths must agree.
bool matches(std::optional<std::u16string_view> argument, std::u16string_view known, bool ignoringCase) {
    // The absence test must come first: the size is read through the optional.
    if (!argument || argument->size() != known.size()) return false;
    return ignoringCase ? equalsNoCase(*argument, known) : *argument == known;
}

}  // namespace

std::vector<std::u16string> AppleScriptTypes() {
    // File types come first, then extensions, five strings in all.
    std::vector<std::u16string> types(scriptFileTypes.begin(), scriptFileTypes.end());
    types.insert(types.end(), scriptExtensions.begin(), scriptExtensions.end());
    return types;
}

// One match is enough. Extensions ignore case, so SCPT counts, while types must match exactly.
bool isAppleScriptExtension(std::optional<std::u16string_view> extension, std::optional<std::u16string_view> type) {
    for (const auto known : scriptExtensions) {
        if (matches(extension, known, true)) return true;
    }
    for (const auto known : scriptFileTypes) {
        if (matches(type, known, false)) return true;
    }
    return false;
}

bool isAppleScriptFile(std::u16string_view path) {
    const std::optional<std::u16string> type = hfsTypeOfFile(path);
    // The view points into the local type string, which has to stay alive until the call returns.
    return isAppleScriptExtension(pathExtension(path), type ? std::optional<std::u16string_view>(*type) : std::nullopt);
}

std::optional<std::u16string> sourceAtPath(std::u16string_view path) {
    // Other files are turned away by extension and type before any attempt to load them.
    if (!isAppleScriptFile(path)) return std::nullopt;
    try {
        std::optional<Script> script = Script::load(encodeUtf8Replacing(path));
        return script ? script->source() : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;  // unreadable is the same as no source here
    }
}

std::optional<Descriptor> compileAndExecuteSource(std::optional<std::u16string_view> source) {
    // With no ErrorInfo to fill, a caller of this overload sees a failure just as nullopt.
    return compileAndExecuteSource(source, nullptr);
}

std::optional<Descriptor> compileAndExecuteSource(std::optional<std::u16string_view> source, ErrorInfo* error) {
    try {
        // Absent and empty source both give nullopt before a Script is made, and error is left
        // untouched.
        if (!source || source->empty()) return std::nullopt;
        Script script = Script::fromSource(*source);
        // A failed compile ends here, so execute runs only on a script that compiled.
        if (!script.compile(error)) return std::nullopt;
        return script.execute(error);
    } catch (const std::exception& failure) {
        Log("-compileAndExecuteSource: %s\n%s", failureName(failure).c_str(), failure.what());
        return std::nullopt;
    }
}

}  // namespace halvik::script
