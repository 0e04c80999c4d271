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
#include <functional>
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

// The distinct links found on a page: their code units back to back in one buffer, found again
// through an open-addressing table of their hashes, so that a link seen before costs a look-up
// and no allocation, and a new one only its place in the buffer.
class LinkSet {
public:
    void add(std::u16string_view link) {
        if (2 * (entries_.size() + 1) > slots_.size()) grow();
        const std::size_t hash = std::hash<std::u16string_view>{}(link);
        std::size_t slot = hash & (slots_.size() - 1);
        for (; slots_[slot] != 0; slot = (slot + 1) & (slots_.size() - 1)) {
            const Entry& entry = entries_[slots_[slot] - 1];
            if (entry.hash == hash && viewOf(entry) == link) return;
        }
        entries_.push_back(Entry{hash, characters_.size(), link.size()});
        characters_.append(link);
        slots_[slot] = entries_.size();
    }

    // Calls `receive(std::u16string_view)` for each link, in the order they were first added.
    template <class Receive>
    void forEach(Receive&& receive) const {
        for (const Entry& entry : entries_) receive(viewOf(entry));
    }

private:
    struct Entry {
        std::size_t hash;
        std::size_t offset;  // into characters_
        std::size_t length;
    };

    [[nodiscard]] std::u16string_view viewOf(const Entry& entry) const {
        return std::u16string_view(characters_).substr(entry.offset, entry.length);
    }

    // Doubles the table (it starts at 1024 slots) and places every entry again.
    void grow() {
        std::vector<std::size_t> slots(std::max<std::size_t>(1024, 2 * slots_.size()), 0);
        const std::size_t mask = slots.size() - 1;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            std::size_t slot = entries_[i].hash & mask;
            while (slots[slot] != 0) slot = (slot + 1) & mask;
            slots[slot] = i + 1;
        }
        slots_ = std::move(slots);
    }

    std::u16string characters_;
    std::vector<Entry> entries_;
    std::vector<std::size_t> slots_;  // 1 + the index of an entry, 0 for a free slot; at most half full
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

template <std::size_t N, class Equal>
bool equalsAny(std::u16string_view extension, const std::array<std::u16string_view, N>& group, Equal equal) {
    return std::any_of(group.begin(), group.end(), [&](std::u16string_view entry) { return equal(extension, entry); });
}

// Whether `extension` equals an entry of an enabled group of the row its length selects, by `equal`.
template <class Equal>
bool inGroups(std::u16string_view extension, bool audio, bool video, bool third, Equal equal) {
    switch (extension.size()) {
        case 2: return (audio && equalsAny(extension, audio2, equal)) || (video && equalsAny(extension, video2, equal));
        case 3:
            return (audio && equalsAny(extension, audio3, equal)) || (video && equalsAny(extension, video3, equal)) ||
                   (third && equalsAny(extension, third3, equal));
        case 4: return (video && equalsAny(extension, video4, equal)) || (audio && equalsAny(extension, audio4, equal));
        case 5: return video && equalsAny(extension, video5, equal);
        default: return false;
    }
}

constexpr auto literally = [](std::u16string_view a, std::u16string_view b) { return a == b; };
constexpr auto ignoringCase = [](std::u16string_view a, std::u16string_view b) { return halvik::equalsNoCase(a, b); };

// The extension test: its length selects the row of the media groups. Three-letter extensions
// are lower-cased and then compared literally, the others compared ignoring case. Every entry is
// ASCII in lower case, so for an ASCII extension both come to lower-casing its capitals on the
// stack; only other code units need the library's case rules.
bool extensionPasses(std::u16string_view extension, bool audio, bool video, bool third) {
    std::array<char16_t, 5> folded{};
    if (extension.size() < 2 || extension.size() > folded.size()) return false;
    bool ascii = true;
    for (std::size_t i = 0; i < extension.size(); ++i) {
        const char16_t c = extension[i];
        ascii = ascii && c < 0x80;
        folded[i] = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
    }
    if (ascii) return inGroups(std::u16string_view(folded.data(), extension.size()), audio, video, third, literally);
    if (extension.size() != 3) return inGroups(extension, audio, video, third, ignoringCase);
    // Lower-casing may change the length (U+0130 becomes two code units); the row stays the third.
    const std::u16string lower = halvik::lowercaseString(extension);
    return lower.size() == 3 && inGroups(lower, audio, video, third, literally);
}

std::u16string_view viewOf(HalvikText text) {
    return text.characters != nullptr ? std::u16string_view(text.characters, text.length) : std::u16string_view();
}

constexpr std::u16string_view hrefName = u"HREF";

// The tags the handler acts on; the host reports no others to it.
constexpr std::array<HalvikText, 2> linkTags = {HalvikText{u"a", 1}, HalvikText{u"area", 4}};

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
        links.forEach([&](std::u16string_view link) {
            receive(receiver, HalvikText{link.data(), static_cast<uint32_t>(link.size())});
        });
    } catch (...) {  // nothing may unwind into the host
    }
}

bool yes() { return true; }
bool no() { return false; }

constexpr HalvikLinkScannerPlugin table{HALVIK_LINK_SCANNER_INTERFACE_VERSION,
                                        plugin.className,
                                        HalvikTagNames{linkTags.data(), linkTags.size()},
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
        HalvikText href{nullptr, 0};
        const HalvikText name{hrefName.data(), static_cast<uint32_t>(hrefName.size())};
        if (!host.attributeOfTagInRange(source, tagRange, name, &href) || viewOf(href).empty()) return false;
        if (!extensionPasses(halvik::pathExtension(viewOf(href)), audioGroup, videoGroup, thirdGroup)) return false;
        scan.found = true;
        if (scan.links == nullptr) return true;
        HalvikText normalized{nullptr, 0};
        if (host.normalizedStringURL(href, &normalized) && !viewOf(normalized).empty()) {
            scan.links->add(viewOf(normalized));
        }
        return false;
    } catch (...) {  // nothing may unwind into the host's parser
        return false;
    }
}

}  // extern "C"
