// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// A link-scanner plug-in: judges the targets of a page's A and AREA tags by their file extension.
// Built twice from this one source; HALVIK_VIDEO_LINK_SCANNER or HALVIK_AUDIO_LINK_SCANNER picks
// the plug-in table, and HALVIK_TEXT_DOMAIN names the gettext domain of its messages.
#include <dlfcn.h>
#include <libintl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "halvik/path/components.h"
#include "halvik/scanner/link_scanner_plugin.h"
#include "halvik/unicode/case_mapping.h"
#include "halvik/unicode/comparison.h"

#define HALVIK_EXPORT __attribute__((visibility("default")))

namespace {

struct PluginTable {
    const char* className;
    const char* name;
    const char* descriptionKey;
    bool audioGroup;
    bool videoGroup;
    bool thirdGroup;
};

#if defined(HALVIK_VIDEO_LINK_SCANNER)
constexpr PluginTable plugin{
    "VideoScannerLinked", "Video (Linked)", "Looks for linked video files and streams.", false, true, false};
#elif defined(HALVIK_AUDIO_LINK_SCANNER)
constexpr PluginTable plugin{
    "AudioScannerLinked", "Audio (Linked)", "Looks for linked audio files and streams.", true, false, false};
#else
#error "define HALVIK_VIDEO_LINK_SCANNER or HALVIK_AUDIO_LINK_SCANNER"
#endif

// The links found on a page, made distinct whenever they have doubled since the last time:
// cheaper than a hash set probed for every link, and never much more than twice the distinct ones.
class LinkSet {
public:
    void add(std::u16string_view link) {
        links_.emplace_back(link);
        if (links_.size() >= 2 * distinct_ + 1024) makeDistinct();
    }
    const std::vector<std::u16string>& distinct() {
        makeDistinct();
        return links_;
    }

private:
    void makeDistinct() {
        // Any order finds the duplicates; length, then the bytes, is the cheapest to compare.
        std::sort(links_.begin(), links_.end(), [](const std::u16string& a, const std::u16string& b) {
            if (a.size() != b.size()) return a.size() < b.size();
            return std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) < 0;
        });
        links_.erase(std::unique(links_.begin(), links_.end()), links_.end());
        distinct_ = links_.size();
    }

    std::vector<std::u16string> links_;
    std::size_t distinct_ = 0;
};

// What a parse started by a page operation carries to the tag handler.
struct ScanContext {
    bool found = false;
    LinkSet* links = nullptr;  // absent when only a yes/no is wanted
};

constexpr std::array<std::u16string_view, 2> audio2 = {u"ra", u"au"};
constexpr std::array<std::u16string_view, 2> video2 = {u"rm", u"qt"};
constexpr std::array<std::u16string_view, 13> audio3 = {u"ram", u"wma", u"mp3", u"m3u", u"m4a", u"mpa", u"m4p",
                                                        u"aif", u"m2a", u"wav", u"snd", u"mid", u"rmi"};
constexpr std::array<std::u16string_view, 13> video3 = {u"mp2", u"mpe", u"wmv", u"asf", u"asx", u"mov", u"avi",
                                                        u"m1v", u"mp4", u"m2v", u"mpg", u"3g2", u"flc"};
constexpr std::array<std::u16string_view, 2> third3 = {u"swf", u"viv"};
constexpr std::array<std::u16string_view, 4> video4 = {u"mpeg", u"divx", u"moov", u"mpv2"};
constexpr std::array<std::u16string_view, 4> audio4 = {u"aifc", u"aiff", u"mpga", u"midi"};
constexpr std::array<std::u16string_view, 1> video5 = {u"movie"};

template <std::size_t N>
bool equalsAnyNoCase(std::u16string_view extension, const std::array<std::u16string_view, N>& group) {
    for (std::u16string_view entry : group) {
        if (halvik::equalsNoCase(extension, entry)) return true;
    }
    return false;
}

template <std::size_t N>
bool equalsAny(std::u16string_view extension, const std::array<std::u16string_view, N>& group) {
    for (std::u16string_view entry : group) {
        if (extension == entry) return true;
    }
    return false;
}

// The extension test: its length selects the row of the media groups. Three-letter extensions
// are lower-cased and then compared literally, the others compared ignoring case.
bool extensionPasses(std::u16string_view extension, bool audio, bool video, bool third) {
    switch (extension.size()) {
        case 2: return (audio && equalsAnyNoCase(extension, audio2)) || (video && equalsAnyNoCase(extension, video2));
        case 3: {
            const std::u16string lower = halvik::lowercaseString(extension);
            return (audio && equalsAny(lower, audio3)) || (video && equalsAny(lower, video3)) ||
                   (third && equalsAny(lower, third3));
        }
        case 4: return (video && equalsAnyNoCase(extension, video4)) || (audio && equalsAnyNoCase(extension, audio4));
        case 5: return video && equalsAnyNoCase(extension, video5);
        default: return false;
    }
}

std::u16string_view viewOf(const HalvikOwnedText& text) {
    return text.characters != nullptr ? std::u16string_view(text.characters, text.length) : std::u16string_view();
}

// Owned text of the host, given back to the host when it goes out of scope.
class HostText {
public:
    explicit HostText(const HalvikHostOperations& operations) : operations_(operations) {}
    ~HostText() { operations_.releaseText(&text_); }
    HostText(const HostText&) = delete;
    HostText& operator=(const HostText&) = delete;
    HalvikOwnedText* out() { return &text_; }
    [[nodiscard]] std::u16string_view view() const { return viewOf(text_); }

private:
    const HalvikHostOperations& operations_;
    HalvikOwnedText text_{nullptr, 0};
};

constexpr std::u16string_view hrefName = u"HREF";

void scanPage(const HalvikHostPage* html, ScanContext& context) {
    if (html == nullptr || html->operations == nullptr) return;
    html->operations->parseXmlWithHandler(html, ScannerHandler, &context, false);
}

// The folder of this plug-in's own file, found through one of its symbols.
std::string folderOfThisPlugin() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&folderOfThisPlugin), &info) == 0 || info.dli_fname == nullptr) return {};
    const std::string file = info.dli_fname;
    const std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
}

// Binds the text domain to the catalogues installed beside the plug-in (HALVIK_LOCALE_FROM_PLUGIN
// is the locale folder relative to the plug-in folder, the same in the build tree and when
// installed), falling back to the locale folder of the installation prefix.
void bindTextDomain() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::string folder = folderOfThisPlugin() + "/" HALVIK_LOCALE_FROM_PLUGIN;
        struct stat status {};
        if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) folder = HALVIK_INSTALLED_LOCALE_DIR;
        bindtextdomain(HALVIK_TEXT_DOMAIN, folder.c_str());
        bind_textdomain_codeset(HALVIK_TEXT_DOMAIN, "UTF-8");
    });
}

const char* nameOfScanner() { return plugin.name; }

const char* descriptionOfScanner() {
    try {
        bindTextDomain();
    } catch (...) {  // without the catalogue the key itself is the description
        return plugin.descriptionKey;
    }
    return dgettext(HALVIK_TEXT_DOMAIN, plugin.descriptionKey);
}

bool acceptHTML(const HalvikHostPage* html, HalvikText /*text*/, HalvikText /*title*/, HalvikText /*url*/) {
    ScanContext context;
    scanPage(html, context);
    return context.found;
}

void objectsOfHTML(const HalvikHostPage* html, HalvikText /*url*/, HalvikObjectReceiver receive, void* receiver) {
    if (receive == nullptr) return;
    try {
        LinkSet links;
        ScanContext context;
        context.links = &links;
        scanPage(html, context);
        for (const std::u16string& link : links.distinct()) {
            receive(receiver, HalvikText{link.data(), static_cast<uint32_t>(link.size())});
        }
    } catch (...) {  // nothing may unwind into the host
    }
}

bool yes() { return true; }
bool no() { return false; }

constexpr HalvikLinkScannerPlugin table{HALVIK_LINK_SCANNER_INTERFACE_VERSION,
                                        plugin.className,
                                        nameOfScanner,
                                        descriptionOfScanner,
                                        acceptHTML,
                                        objectsOfHTML,
                                        yes,   // acceptTitle
                                        yes,   // acceptDescription
                                        yes,   // acceptKeywords
                                        no,    // filterIdenticalPages
                                        yes};  // useObjectExtensionsAsFileType

}  // namespace

extern "C" {

HALVIK_EXPORT const HalvikLinkScannerPlugin* halvikLinkScannerPlugin() { return &table; }

HALVIK_EXPORT bool ScannerHandler(const HalvikHostPage* source, const HalvikUnichar* characters, HalvikText tagName,
                                  HalvikRange nameRange, HalvikRange tagRange, uint32_t /*tagKind*/,
                                  uint32_t /*tagFlags*/, uint32_t /*reserved*/, void* context) {
    // Only A and AREA tags; without the page's characters not even the name can be read.
    if ((nameRange.length != 1 && nameRange.length != 4) || characters == nullptr) return false;
    const HalvikUnichar first = characters[nameRange.location];
    if (first != u'A' && first != u'a') return false;
    if (nameRange.length == 4) {
        const std::u16string_view name = tagName.characters != nullptr
                                             ? std::u16string_view(tagName.characters, tagName.length)
                                             : std::u16string_view();
        if (!halvik::equalsNoCase(name.substr(0, 4), u"AREA")) return false;
    }
    if (tagRange.length <= 2 || characters[tagRange.location + 1] == u'/') return false;  // an opening tag only
    return CheckLink(source, tagRange, context, plugin.audioGroup, plugin.videoGroup, plugin.thirdGroup);
}

HALVIK_EXPORT bool CheckLink(const HalvikHostPage* source, HalvikRange tagRange, void* context, bool audioGroup,
                             bool videoGroup, bool thirdGroup) {
    if (source == nullptr || source->operations == nullptr || context == nullptr) return false;
    const HalvikHostOperations& host = *source->operations;
    auto& scan = *static_cast<ScanContext*>(context);
    try {
        HostText href(host);
        const HalvikText name{hrefName.data(), static_cast<uint32_t>(hrefName.size())};
        if (!host.attributeOfTagInRange(source, tagRange, name, href.out()) || href.view().empty()) return false;
        if (!extensionPasses(halvik::pathExtension(href.view()), audioGroup, videoGroup, thirdGroup)) return false;
        scan.found = true;
        if (scan.links == nullptr) return true;
        HostText normalized(host);
        const HalvikText link{href.view().data(), static_cast<uint32_t>(href.view().size())};
        if (host.normalizedStringURL(link, normalized.out()) && !normalized.view().empty()) {
            scan.links->add(normalized.view());
        }
        return false;
    } catch (...) {  // nothing may unwind into the host's parser
        return false;
    }
}

}  // extern "C"
