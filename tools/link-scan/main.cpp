// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// link-scan: tells whether saved HTML pages link to video or audio files, or lists those links.

#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "halvik/unicode/encodings.h"
#include "host/html_page.h"
#include "host/plugin_loader.h"
#include "in_order.h"
#include "json_line.h"
#include "page_source.h"
#include "progress_line.h"
#include "version_text.h"

namespace {

using halvik::scanner::HtmlPage;
using halvik::scanner::LinkScannerPlugin;
namespace linkscan = halvik::linkscan;

// Exit statuses.
constexpr int foundSomething = 0;
// Also the result of --list-scanners when the folder holds no plug-in.
constexpr int foundNothing = 1;
constexpr int badUsage = 2;
constexpr int pluginUnusable = 3;
constexpr int pageUnreadable = 4;

// More pages than this, and a terminal on standard error, show a progress line.
constexpr std::size_t pagesForProgress = 100;
// Both the check in jobCount and the text of the usage error take the limit from here.
constexpr unsigned mostJobs = 1024;

// Printed verbatim by --help. Figures such as the 100 pages for the progress line are plain text
// here, so a changed constant has to be changed in this text as well.
constexpr const char* usage =
    R"(Usage: link-scan [--scanner video|audio|PATH] [--objects] [--jobs N] [--json] [FILE|@LIST|-]...
       link-scan --list-scanners|--help|--version

Tells for each saved HTML page whether it links to at least one video file or stream (or audio
file with --scanner audio), judged by the file extension of its A and AREA links. With --objects
it lists the distinct links of that kind instead, normalized, one per line, sorted.

  --scanner video|audio|PATH  the plug-in to ask: the video (default) or audio link scanner from
                              the plug-in folder, or the plug-in file at PATH
  --objects                   list the links instead of answering yes or no
  --jobs N                    scan up to N pages at once (default: the number of processors);
                              the output keeps the order of the pages
  --json                      one JSON object per page and line: {"page", "scanner" (the
                              plug-in's name), "accepted", "links", "error" (null, or why the
                              page could not be read)}
  --list-scanners             list the plug-ins of the plug-in folder: name, tab, description
                              (in the language of the locale where the plug-in has it)
  --help                      show this text and exit
  --version                   show the version and the licence, and exit
  FILE                        a saved page: a path, or a file: URL
  @LIST                       a text file naming one page (path or file: URL) per line
  -                           the page on standard input (the default when no page is named)

Pages are read in the encoding their byte order mark or <meta charset> names, else as UTF-8
when they are valid UTF-8, else as Windows-1252. Nothing is downloaded, and pages are read with
scripting off, as a browser without scripts does: the content of <noscript> counts as markup.

Output: one line "PAGE: accepted" or "PAGE: not accepted" per page; with --objects the links,
each after "PAGE" and a tab when more than one page is scanned. Standard input is named "-".
With more than 100 pages and a terminal on standard error, a progress line there shows the
pages done, the pages per second and the time left.

The plug-in folder is ../lib/halvik/link-scanners beside this program's folder (the same in
the build tree and in an installation), else the folder of the installation prefix.

Exit status: 0 a page was accepted (with --objects: a link was listed); 1 none was;
2 bad usage; 3 the plug-in cannot be loaded; 4 a page could not be read (the other pages are
still scanned; this status wins over 0 and 1).
)";

// When several of these options are given, the last one wins, because parseOptions overwrites the
// field and reads on; a bad option after --help is therefore still a usage error.
enum class Action { scan, listScanners, help, version };

// Filled by parseOptions and only read afterwards. Once parsing has succeeded, `pages` holds at
// least one entry.
struct Options {
    Action action = Action::scan;
    std::string scanner = "video";
    bool objects = false;
    bool json = false;
    unsigned jobs = 0;  // 0: one per processor
    std::vector<std::string> pages;
};

// The whole text has to be a number from 1 to mostJobs. "8" gives 8; "8x" is refused because the
// parse ends before the x, "0" and "1025" because of the range, and a number too large for
// unsigned because from_chars reports an error.
std::optional<unsigned> jobCount(const std::string& text) {
    unsigned count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || count < 1 || count > mostJobs)
        return std::nullopt;
    return count;
}

// The options, or nothing after a usage error has been reported.
std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    bool onlyPages = false;
    // The returned nullopt converts to an empty optional<Options>, so `return fail(...)` both
    // reports the error and ends the parsing.
    const auto fail = [](const std::string& message) {
        std::cerr << "link-scan: " << message << "\nTry 'link-scan --help'.\n";
        return std::nullopt;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // --name=value and --name value alike for the options that take one.
        const std::size_t equals = argument.find('=');
        // "--jobs=4" gives the name "--jobs"; without an equals sign `equals` is npos and substr
        // keeps the whole argument. Arguments that do not begin with two dashes are left whole, so
        // a page called "a=b" is not split.
        const std::string name = argument.rfind("--", 0) == 0 ? argument.substr(0, equals) : argument;
        const bool takesValue = !onlyPages && (name == "--scanner" || name == "--jobs");
        std::optional<std::string> value;
        // "--scanner=" yields a value that is present but empty, unlike a missing one. The other
        // form advances `i`, so that the loop does not read the value again as a page, even when
        // it begins with a dash.
        if (takesValue && equals != std::string::npos) value = argument.substr(equals + 1);
        else if (takesValue && i + 1 < argc) value = argv[++i];

        // This test comes first so that after "--" everything is a page, a second "--" included.
        // The check for an empty argument has to precede the look at its first character.
        if (onlyPages || argument == "-" || argument.empty() || argument[0] != '-') {
            options.pages.push_back(argument);
        } else if (argument == "--") {
            onlyPages = true;
        } else if (argument == "--help" || argument == "-h") {
            options.action = Action::help;
        } else if (argument == "--version") {
            options.action = Action::version;
        } else if (argument == "--list-scanners") {
            options.action = Action::listScanners;
        } else if (argument == "--objects") {
            options.objects = true;
        } else if (argument == "--json") {
            options.json = true;
        } else if (takesValue && !value) {
            // Has to stay ahead of the two branches below, which dereference `value` without a
            // check.
            return fail(name + " needs a value");
        } else if (name == "--scanner") {
            options.scanner = *value;
        } else if (name == "--jobs") {
            const std::optional<unsigned> jobs = jobCount(*value);
            if (!jobs) return fail("--jobs needs a whole number from 1 to " + std::to_string(mostJobs));
            options.jobs = *jobs;
        } else {
            return fail("unknown option " + argument);
        }
    }
    // With no page named, standard input is scanned.
    if (options.pages.empty()) options.pages.emplace_back("-");
    return options;
}

// The affinity mask counts just the processors this process may run on, so a run confined to two
// of sixteen gets two jobs. If the call fails, hardware_concurrency() takes over; it may return 0
// when the number is unknown, hence the lower bound of 1.
unsigned processorCount() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
    return std::max(std::thread::hardware_concurrency(), 1u);
}

// The link in /proc gives the path of the running executable, however it was started, so a build
// tree or a moved installation finds its own plug-ins. If the link cannot be read or the folder
// beside the program does not exist, the compiled-in folder is used, without a check that it
// exists.
std::string pluginFolder() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::filesystem::path folder = self.parent_path() / HALVIK_PLUGINS_FROM_BINARY;
        if (std::filesystem::exists(folder, error)) return folder.lexically_normal().string();
    }
    return HALVIK_INSTALLED_PLUGIN_DIR;
}

// pluginPath appends this and listScanners strips it, so the two agree on the file names.
constexpr std::string_view pluginSuffix = "-link-scanner.so";

// "video" becomes video-link-scanner.so in the plug-in folder; a path is returned unchanged.
std::string pluginPath(const std::string& scanner) {
    if (scanner == "video" || scanner == "audio") return pluginFolder() + "/" + scanner + std::string(pluginSuffix);
    return scanner;
}

// Every plug-in of the plug-in folder, by name, with its description.
int listScanners() {
    std::vector<std::string> names;
    std::error_code error;
    // If the folder cannot be opened, the iterator starts at its end: the loop body does not run
    // and `error` is looked at afterwards.
    for (const auto& entry : std::filesystem::directory_iterator(pluginFolder(), error)) {
        const std::string file = entry.path().filename().string();
        // The strict comparison skips a file named exactly like the suffix, which would leave an
        // empty name.
        if (file.size() > pluginSuffix.size() && file.ends_with(pluginSuffix))
            names.push_back(file.substr(0, file.size() - pluginSuffix.size()));
    }
    if (error) {
        std::cerr << "link-scan: cannot read the plug-in folder " << pluginFolder() << ": " << error.message() << '\n';
        return pluginUnusable;
    }
    // Directory iteration has no defined order; sorting makes the listing repeatable.
    std::sort(names.begin(), names.end());
    int status = names.empty() ? foundNothing : foundSomething;
    for (const std::string& name : names) {
        std::string reason;
        const std::unique_ptr<LinkScannerPlugin> plugin = LinkScannerPlugin::load(pluginPath(name), reason);
        if (!plugin) {
            std::cerr << "link-scan: " << reason << '\n';
            // A plug-in that fails to load does not end the listing, but the failure stays in the
            // exit status, since nothing later resets it.
            status = pluginUnusable;
            continue;
        }
        std::cout << name << '\t' << plugin->descriptionOfScanner() << '\n';
    }
    return status;
}

// What was found on one page.
struct PageScan {
    std::string error;  // why the page could not be read; empty when it was
    bool accepted = false;
    std::vector<std::string> links;  // UTF-8
};

// Pages may be scanned on several threads at once. They share the plug-in and the options as
// const, and each call writes to its own PageScan alone, so no lock is taken here.
PageScan scanPage(const LinkScannerPlugin& plugin, const Options& options, const std::string& page) {
    PageScan scan;
    const std::optional<std::string> bytes = linkscan::readPage(page, scan.error);
    // readPage has already put the reason into scan.error.
    if (!bytes) return scan;
    const HtmlPage html = HtmlPage::fromBytes(*bytes);
    // A JSON record holds both the answer and the links, so --json asks the plug-in for both. The
    // plain forms ask just for what they print.
    if (options.json || !options.objects) scan.accepted = plugin.acceptHTML(html);
    if (options.json || options.objects)
        for (const std::u16string& link : plugin.objectsOfHTML(html))
            scan.links.push_back(halvik::encodeUtf8Replacing(link));
    return scan;
}

// The plug-in is loaded before any list or page is read, so an unusable one ends the run with no
// page output. After that, scanPage does the work for each page and `emit` prints it and notes
// what the exit status needs.
int scanPages(const Options& options) {
    std::string error;
    const std::unique_ptr<LinkScannerPlugin> plugin = LinkScannerPlugin::load(pluginPath(options.scanner), error);
    if (!plugin) {
        std::cerr << "link-scan: " << error << '\n';
        return pluginUnusable;
    }

    bool unreadable = false;
    bool found = false;
    // `unreadable` may already be true after this call, when a list could not be read; the pages
    // from the other arguments are still scanned.
    const std::vector<std::string> pages = linkscan::expandLists(options.pages, unreadable);
    const std::string scannerName(plugin->nameOfScanner());
    linkscan::ProgressLine progress(pages.size(), pages.size() > pagesForProgress && isatty(STDERR_FILENO) == 1);
    std::string out;
    // Changes `out`, `found`, `unreadable` and the progress line without a lock, so calls must not
    // overlap. They also have to come in page order, because each one writes its page's output at
    // once.
    const auto emit = [&](std::size_t index, PageScan scan) {
        const std::string& page = pages[index];
        progress.pageDone();
        // The buffer is shared by all pages; without this an unreadable page would print the
        // previous page's text again.
        out.clear();
        if (!scan.error.empty()) {
            unreadable = true;
            progress.clear();
            std::cerr << "link-scan: cannot read " << page << ": " << scan.error << '\n';
            // Without --json an unreadable page leaves `out` empty and appears on standard error
            // alone.
            if (options.json) out = linkscan::jsonLine(page, scannerName, false, {}, scan.error);
        } else if (options.json) {
            // With --json, --objects leaves the record as it is and decides just whether links or
            // the yes-or-no answer count for the exit status.
            found = found || (options.objects ? !scan.links.empty() : scan.accepted);
            out = linkscan::jsonLine(page, scannerName, scan.accepted, scan.links, {});
        } else if (options.objects) {
            found = found || !scan.links.empty();
            for (const std::string& link : scan.links) {
                // Counts the pages after lists are opened up: a single @LIST naming two pages gets
                // the prefix, one naming a single page does not.
                if (pages.size() > 1) (out += page) += '\t';
                (out += link) += '\n';
            }
        } else {
            found = found || scan.accepted;
            (out += page) += scan.accepted ? ": accepted\n" : ": not accepted\n";
        }
        std::cout << out;
    };
    linkscan::forEachInOrder(
        pages.size(), options.jobs > 0 ? options.jobs : processorCount(),
        [&](std::size_t index) { return scanPage(*plugin, options, pages[index]); }, emit);
    std::cout.flush();
    // Tested first so that one unreadable page or list outweighs anything found.
    if (unreadable) return pageUnreadable;
    return found ? foundSomething : foundNothing;
}

}  // namespace

int main(int argc, char** argv) {
    // Without this call the process would stay in the "C" locale, and system error texts would not
    // follow the user's language.
    std::setlocale(LC_ALL, "");
    // Every page allocates and frees buffers of about its size. Left to itself, the allocator gives
    // that memory back to the system after each page and maps it again for the next; with several
    // threads each such round costs every processor a TLB flush. Keep it instead.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    // The shifts give 32 MiB and 256 MiB. Setting either value also turns off glibc's own
    // adjustment of the mmap threshold. Both calls come before the scan, so that they already hold
    // for the first page.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    const std::optional<Options> options = parseOptions(argc, argv);
    // parseOptions has already printed the message.
    if (!options) return badUsage;
    switch (options->action) {
        case Action::help: std::cout << usage; return foundSomething;
        case Action::version: halvik::printVersion("link-scan"); return foundSomething;
        case Action::listScanners: return listScanners();
        case Action::scan: break;
    }
    return scanPages(*options);
}
