// link-scan: tells whether saved HTML pages link to video or audio files, or lists those links.

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "halvik/unicode/encodings.h"
#include "host/html_page.h"
#include "host/plugin_loader.h"

namespace {

using halvik::scanner::HtmlPage;
using halvik::scanner::LinkScannerPlugin;

// Exit statuses.
constexpr int foundSomething = 0;
constexpr int foundNothing = 1;
constexpr int badUsage = 2;
constexpr int pluginUnusable = 3;
constexpr int pageUnreadable = 4;

constexpr const char* usage = R"(Usage: link-scan [--scanner video|audio|PATH] [--objects] [FILE|@LIST|-]...

Tells for each saved HTML page whether it links to at least one video file or stream (or audio
file with --scanner audio), judged by the file extension of its A and AREA links. With --objects
it lists the distinct links of that kind instead, normalized, one per line, sorted.

  --scanner video|audio|PATH  the plug-in to ask: the video (default) or audio link scanner from
                              the plug-in folder, or the plug-in file at PATH
  --objects                   list the links instead of answering yes or no
  --help                      show this text and exit
  FILE                        a saved page: a path, or a file: URL
  @LIST                       a text file naming one page (path or file: URL) per line
  -                           the page on standard input (the default when no page is named)

Pages are read in the encoding their byte order mark or <meta charset> names, else as UTF-8
when they are valid UTF-8, else as Windows-1252. Nothing is downloaded, and pages are read with
scripting off, as a browser without scripts does: the content of <noscript> counts as markup.

Output: one line "PAGE: accepted" or "PAGE: not accepted" per page; with --objects the links,
each after "PAGE" and a tab when more than one page is scanned. Standard input is named "-".

The plug-in folder is ../lib/halvik/link-scanners beside this program's folder (the same in
the build tree and in an installation), else the folder of the installation prefix.

Exit status: 0 a page was accepted (with --objects: a link was listed); 1 none was;
2 bad usage; 3 the plug-in cannot be loaded; 4 a page could not be read (the other pages are
still scanned; this status wins over 0 and 1).
)";

struct Options {
    std::string scanner = "video";
    bool objects = false;
    std::vector<std::string> pages;
};

std::optional<Options> parseOptions(int argc, char** argv, int& status) {
    Options options;
    bool onlyPages = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (onlyPages || argument == "-" || argument.empty() || argument[0] != '-') {
            options.pages.push_back(argument);
        } else if (argument == "--") {
            onlyPages = true;
        } else if (argument == "--help" || argument == "-h") {
            std::cout << usage;
            status = foundSomething;
            return std::nullopt;
        } else if (argument == "--objects") {
            options.objects = true;
        } else if (argument == "--scanner" && i + 1 < argc) {
            options.scanner = argv[++i];
        } else if (argument.rfind("--scanner=", 0) == 0) {
            options.scanner = argument.substr(10);
        } else {
            std::cerr << "link-scan: " << (argument == "--scanner" ? "--scanner needs a value" : "unknown option " + argument)
                      << "\nTry 'link-scan --help'.\n";
            status = badUsage;
            return std::nullopt;
        }
    }
    if (options.pages.empty()) options.pages.emplace_back("-");
    return options;
}

std::string folderOf(const std::string& file) {
    const std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
}

std::string pluginFolder() {
    std::string self(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (length > 0) {
        self.resize(static_cast<std::size_t>(length));
        const std::string folder = folderOf(self) + "/" HALVIK_PLUGINS_FROM_BINARY;
        if (access(folder.c_str(), F_OK) == 0) return folder;
    }
    return HALVIK_INSTALLED_PLUGIN_DIR;
}

std::string pluginPath(const std::string& scanner) {
    if (scanner == "video" || scanner == "audio") return pluginFolder() + "/" + scanner + "-link-scanner.so";
    return scanner;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
    return -1;
}

// The file a page argument names: a path as it is, a file: URL decoded; nothing for other URLs.
std::optional<std::string> fileOfPage(const std::string& page) {
    const std::size_t colon = page.find(':');
    const bool isUrl = colon != std::string::npos && colon > 1 && page.find('/') > colon;
    if (!isUrl) return page;
    std::string path;
    if (page.rfind("file://localhost/", 0) == 0) {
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
        if (path[i] == '%' && i + 2 < path.size() && hexValue(path[i + 1]) >= 0 && hexValue(path[i + 2]) >= 0) {
            decoded.push_back(static_cast<char>(hexValue(path[i + 1]) * 16 + hexValue(path[i + 2])));
            i += 2;
        } else {
            decoded.push_back(path[i]);
        }
    }
    return decoded;
}

// The bytes of a page, or nothing with the reason in `error`.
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
    std::string bytes;
    char buffer[65536];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, stream)) > 0) bytes.append(buffer, count);
    const bool failed = std::ferror(stream) != 0;
    const int reason = errno;
    if (stream != stdin) std::fclose(stream);
    if (failed) {
        error = std::strerror(reason);
        return std::nullopt;
    }
    return bytes;
}

// The pages named by the arguments, with @LIST files opened up.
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
            std::size_t end = list->find('\n', at);
            if (end == std::string::npos) end = list->size();
            std::string line = list->substr(at, end - at);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) pages.push_back(line);
            at = end + 1;
        }
    }
    return pages;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    int status = foundNothing;
    const std::optional<Options> options = parseOptions(argc, argv, status);
    if (!options) return status;

    std::string error;
    const std::unique_ptr<LinkScannerPlugin> plugin = LinkScannerPlugin::load(pluginPath(options->scanner), error);
    if (!plugin) {
        std::cerr << "link-scan: " << error << '\n';
        return pluginUnusable;
    }

    bool unreadable = false;
    bool found = false;
    const std::vector<std::string> pages = expandLists(options->pages, unreadable);
    for (const std::string& page : pages) {
        const std::optional<std::string> bytes = readPage(page, error);
        if (!bytes) {
            std::cerr << "link-scan: cannot read " << page << ": " << error << '\n';
            unreadable = true;
            continue;
        }
        const HtmlPage html = HtmlPage::fromBytes(*bytes);
        if (!options->objects) {
            const bool accepted = plugin->acceptHTML(html);
            found = found || accepted;
            std::cout << page << (accepted ? ": accepted\n" : ": not accepted\n");
            continue;
        }
        for (const std::u16string& link : plugin->objectsOfHTML(html)) {
            found = true;
            if (pages.size() > 1) std::cout << page << '\t';
            std::cout << halvik::encodeUtf8Replacing(link) << '\n';
        }
    }
    std::cout.flush();
    if (unreadable) return pageUnreadable;
    return found ? foundSomething : foundNothing;
}
