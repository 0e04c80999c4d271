// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Loading a link-scanner plug-in from its shared object and asking it about pages.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "halvik/scanner/link_scanner_plugin.h"
#include "host/html_page.h"

namespace halvik::scanner {

class LinkScannerPlugin {
public:
    // The plug-in in the shared object at `path` (a path without '/' is taken in the current
    // folder, never searched for). nullptr when it cannot be used, with `error` saying why:
    // "Failed to load plug-in PATH: " and the loader's reason, "it is not a link-scanner
    // plug-in", or the interface versions that do not match.
    [[nodiscard]] static std::unique_ptr<LinkScannerPlugin> load(const std::string& path, std::string& error);

    ~LinkScannerPlugin();
    LinkScannerPlugin(const LinkScannerPlugin&) = delete;
    LinkScannerPlugin& operator=(const LinkScannerPlugin&) = delete;

    [[nodiscard]] std::string_view className() const { return table_->className; }
    [[nodiscard]] std::string_view nameOfScanner() const { return table_->nameOfScanner(); }
    // In the language of the current locale's messages where the plug-in has a translation.
    [[nodiscard]] std::string_view descriptionOfScanner() const { return table_->descriptionOfScanner(); }

    [[nodiscard]] bool acceptHTML(const HtmlPage& page) const;
    // The distinct normalized links of the plug-in's kind, sorted.
    [[nodiscard]] std::vector<std::u16string> objectsOfHTML(const HtmlPage& page) const;

    [[nodiscard]] bool acceptTitle() const { return table_->acceptTitle(); }
    [[nodiscard]] bool acceptDescription() const { return table_->acceptDescription(); }
    [[nodiscard]] bool acceptKeywords() const { return table_->acceptKeywords(); }
    [[nodiscard]] bool filterIdenticalPages() const { return table_->filterIdenticalPages(); }
    [[nodiscard]] bool useObjectExtensionsAsFileType() const { return table_->useObjectExtensionsAsFileType(); }

    // The plug-in's own table, for callers that talk to it directly.
    [[nodiscard]] const HalvikLinkScannerPlugin& table() const { return *table_; }

private:
    LinkScannerPlugin(void* handle, const HalvikLinkScannerPlugin* table) : handle_(handle), table_(table) {}

    void* handle_;
    const HalvikLinkScannerPlugin* table_;
};

}  // namespace halvik::scanner
