// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "host/plugin_loader.h"

#include <dlfcn.h>

#include <algorithm>
#include <fstream>

#include "host/code_unit_search.h"
#include "host/host_bridge.h"

namespace halvik::scanner {
namespace {

// Turns a shared object into a usable plug-in and carries pages to it and links back. Loading
// checks from the outside in: file signature, dynamic loader, entry symbol, table, interface
// version, then required functions, each needing the one before. The object built at the end owns
// the library handle, and later calls go through the table without testing its pointers again.
bool isComplete(const HalvikLinkScannerPlugin& table) {
    return table.className != nullptr && table.nameOfScanner != nullptr && table.descriptionOfScanner != nullptr &&
           table.acceptHTML != nullptr && table.objectsOfHTML != nullptr && table.acceptTitle != nullptr &&
           table.acceptDescription != nullptr && table.acceptKeywords != nullptr &&
           table.filterIdenticalPages != nullptr && table.useObjectExtensionsAsFileType != nullptr;
}

// Whether the file can be read and does not begin like an ELF object.
bool isNotElf(const std::string& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream.is_open()) return false;  // the loader says why it cannot be opened
    char magic[4] = {};
    stream.read(magic, sizeof magic);
    // A file shorter than four bytes gives a shorter view and so counts as not ELF. The literal is
    // in two pieces because E is a hex digit and would be read into the \x7F escape.
    return std::string_view(magic, static_cast<std::size_t>(stream.gcount())) != "\x7F"
                                                                                 "ELF";
}

}  // namespace

std::unique_ptr<LinkScannerPlugin> LinkScannerPlugin::load(const std::string& path, std::string& error) {
    const std::string failed = "Failed to load plug-in " + path + ": ";
    // dlopen searches the library path for a bare file name; a plug-in is always the named file.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    if (isNotElf(file)) {
        error = failed + "it is not a plug-in (not a shared object)";
        return nullptr;
    }
    // RTLD_NOW makes an unresolved function fail here, with a reason, instead of during a later
    // call; RTLD_LOCAL keeps the plug-in's symbols from resolving those of libraries loaded later.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        error = failed + (reason != nullptr ? reason : "unknown reason");
        return nullptr;
    }
    // The reason is a finished string before dlclose runs, so text built from the table's fields
    // is read while the library is still loaded.
    const auto closeWith = [&](const std::string& reason) {
        dlclose(handle);
        error = failed + reason;
        return nullptr;
    };
    void* symbol = dlsym(handle, HALVIK_LINK_SCANNER_ENTRY_SYMBOL);
    if (symbol == nullptr) {
        return closeWith("it is not a link-scanner plug-in (it has no " HALVIK_LINK_SCANNER_ENTRY_SYMBOL ")");
    }
    const auto entry = reinterpret_cast<HalvikLinkScannerEntry>(symbol);
    const HalvikLinkScannerPlugin* table = entry();
    if (table == nullptr) return closeWith("it is not a link-scanner plug-in (its entry gave no table)");
    // The version is compared before the function pointers are looked at, since a table of another
    // version may be laid out differently.
    if (table->interfaceVersion != HALVIK_LINK_SCANNER_INTERFACE_VERSION) {
        return closeWith("it has interface version " + std::to_string(table->interfaceVersion) +
                         ", this host needs version " + std::to_string(HALVIK_LINK_SCANNER_INTERFACE_VERSION));
    }
    if (!isComplete(*table)) return closeWith("its plug-in table is incomplete");
    return std::unique_ptr<LinkScannerPlugin>(new LinkScannerPlugin(handle, table));
}

// The table and the names it hands out may lie in the library's memory, so views from className or
// nameOfScanner must not be used after this.
LinkScannerPlugin::~LinkScannerPlugin() { dlclose(handle_); }

bool LinkScannerPlugin::acceptHTML(const HtmlPage& page) const {
    const HalvikHostPage html = hostPageOf(page, table_->handledTags);
    return table_->acceptHTML(&html, HalvikText{}, HalvikText{}, HalvikText{});
}

std::vector<std::u16string> LinkScannerPlugin::objectsOfHTML(const HtmlPage& page) const {
    const HalvikHostPage html = hostPageOf(page, table_->handledTags);
    std::vector<std::u16string> objects;
    // Capturing nothing lets the lambda convert to a plain function pointer; the vector travels as
    // the untyped receiver instead. Each link's characters are copied into a string of its own.
    const auto receive = [](void* receiver, HalvikText object) {
        try {
            static_cast<std::vector<std::u16string>*>(receiver)->emplace_back(object.characters, object.length);
        } catch (...) {  // nothing may unwind through the plug-in; a link that does not fit is dropped
        }
    };
    table_->objectsOfHTML(&html, HalvikText{}, receive, &objects);
    // Sorting makes the result independent of the order in which the plug-in reports its links.
    std::sort(objects.begin(), objects.end(),
              [](const std::u16string& a, const std::u16string& b) { return precedesByCodeUnit(a, b); });
    return objects;
}

}  // namespace halvik::scanner
