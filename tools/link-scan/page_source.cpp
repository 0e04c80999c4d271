// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "page_source.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "base/ascii.h"

namespace halvik::linkscan {
namespace {

// The file a page argument names: a path as it is, a file: URL decoded; nothing for other URLs.
std::optional<std::string> fileOfPage(const std::string& page) {
    const std::size_t colon = page.find(':');
    const bool isUrl = colon != std::string::npos && colon > 1 && page.find('/') > colon;
    if (!isUrl) return page;
    std::string path;
    if (page.rfind("file://localhost/", 0) == 0) {
        // The offset is one less than the prefix length, here 16 of 17, so the path keeps its
        // leading slash; the two branches below do the same.
        path = page.substr(16);
    } else if (page.rfind("file:///", 0) == 0) {
        path = page.substr(7);
    } else if (page.rfind("file:/", 0) == 0 && page.rfind("file://", 0) != 0) {
        path = page.substr(5);
    } else {
        return std::nullopt;
    }
    std::string decoded;
    for (std::size_t i = 0; i < path.size(); ++i) {
        // Both digits must lie inside the text. "%20" gives 2 * 16 + 0 = 32, a space; an
        // incomplete or invalid escape such as "%4" or "%zz" is copied as it stands.
        const int high = path[i] == '%' && i + 2 < path.size() ? ascii::hexDigitValue(path[i + 1]) : -1;
        const int low = high >= 0 ? ascii::hexDigitValue(path[i + 2]) : -1;
        if (low >= 0) {
            decoded.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            decoded.push_back(path[i]);
        }
    }
    return decoded;
}

}  // namespace

// Also reads the @LIST files, so "@-" takes the list from standard input.
std::optional<std::string> readPage(const std::string& page, std::string& error) {
    const std::optional<std::string> file = fileOfPage(page);
    if (!file) {
        error = "not a saved page: only files and file: URLs are read, nothing is downloaded";
        return std::nullopt;
    }
    FILE* stream = *file == "-" ? stdin : std::fopen(file->c_str(), "rb");
    if (stream == nullptr) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    // A device such as /dev/zero never ends: it is no saved page.
    struct stat status {};
    // Standard input is exempt, since it may be a terminal, which is a character device too.
    if (stream != stdin && fstat(fileno(stream), &status) == 0 &&
        (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))) {
        std::fclose(stream);
        error = "it is a device, not a saved page";
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, stream)) > 0) bytes.append(buffer, count);
    const bool failed = std::ferror(stream) != 0;
    // Saved before fclose, which may change errno.
    const int reason = errno;
    if (stream != stdin) std::fclose(stream);
    if (failed) {
        error = std::strerror(reason);
        return std::nullopt;
    }
    return bytes;
}

// Pages keep the order of the arguments and of the lines, duplicates included. A line inside a
// list is not expanded again: "@x" there names a page, as a lone "@" does among the arguments.
std::vector<std::string> expandLists(const std::vector<std::string>& arguments, bool& unreadable) {
    std::vector<std::string> pages;
    for (const std::string& argument : arguments) {
        if (argument.size() < 2 || argument[0] != '@') {
            pages.push_back(argument);
            continue;
        }
        std::string error;
        const std::optional<std::string> list = readPage(argument.substr(1), error);
        if (!list) {
            std::cerr << "link-scan: cannot read list " << argument.substr(1) << ": " << error << '\n';
            unreadable = true;
            continue;
        }
        std::size_t at = 0;
        while (at < list->size()) {
            // A last line without a line break ends at the end of the text; `at` then passes the
            // size and the loop stops.
            std::size_t end = list->find('\n', at);
            if (end == std::string::npos) end = list->size();
            std::string line = list->substr(at, end - at);
            // Lists with CRLF line ends would otherwise give names ending in a carriage return.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) pages.push_back(line);
            at = end + 1;
        }
    }
    return pages;
}

}  // namespace halvik::linkscan
