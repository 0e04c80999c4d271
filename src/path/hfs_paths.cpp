// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/path/hfs_paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <vector>

#include "halvik/path/tilde.h"
#include "os/system_text.h"
#include "os/user_database.h"

namespace halvik {
namespace {

// Converts between POSIX paths and colon-separated HFS paths. Both directions split the path into
// names, swap ':' and '/' inside them and join them with the other separator. An absolute HFS path
// starts with a volume name: the root file system's label, found once through the mount table and
// /dev/disk/by-label, or the name of a folder under /media, /run/media or /mnt. A relative HFS
// path starts with a colon.
constexpr char16_t posixSeparator = u'/';
constexpr char16_t hfsSeparator = u':';

// The non-empty parts of `text` between `separator`s.
std::vector<std::u16string_view> names(std::u16string_view text, char16_t separator) {
    std::vector<std::u16string_view> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        // Without a further separator the end is the text's size; `start` then becomes size + 1
        // and ends the loop.
        const std::size_t end = std::min(text.find(separator, start), text.size());
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Appends `name` with ':' and '/' swapped.
void appendSwapped(std::u16string& out, std::u16string_view name) {
    // Each separator is an ordinary character in the other notation, so the swap keeps a name in
    // one piece: the POSIX name "a:b" is "a/b" in HFS.
    for (char16_t c : name) out += c == posixSeparator ? hfsSeparator : (c == hfsSeparator ? posixSeparator : c);
}

void appendJoined(std::u16string& out, std::span<const std::u16string_view> parts, char16_t separator) {
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k > 0) out += separator;
        appendSwapped(out, parts[k]);
    }
}

// Undoes udev's escaping of label names in /dev/disk/by-label ("My\x20Disk").
std::string unescapedLabel(std::string_view escaped) {
    std::string label;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        // An escape needs four characters, a backslash, 'x' and two more; a shorter rest is copied
        // as it is.
        if (escaped[i] == '\\' && i + 3 < escaped.size() && escaped[i + 1] == 'x') {
            label += static_cast<char>(std::strtol(std::string(escaped.substr(i + 2, 2)).c_str(), nullptr, 16));
            // Together with the loop's own step this passes all four characters: "\x20" adds one
            // space.
            i += 3;
        } else {
            label += escaped[i];
        }
    }
    return label;
}

// The device the root folder is mounted from, as /proc/self/mountinfo names it (the last mount on
// "/" is the one in effect).
std::string rootDevice() {
    std::ifstream mountinfo("/proc/self/mountinfo");
    std::string line, device;
    while (std::getline(mountinfo, line)) {
        std::istringstream fields(line);
        std::string id, parent, numbers, root, mountPoint, field;
        fields >> id >> parent >> numbers >> root >> mountPoint;
        if (mountPoint != "/") continue;
        // The number of optional fields before the "-" varies, so they are read up to it; the file
        // system type and the source follow.
        while (fields >> field && field != "-") {
        }
        std::string type, source;
        fields >> type >> source;
        device = source;
    }
    return device;
}

std::u16string labelOfRootFileSystem() {
    namespace fs = std::filesystem;
    const std::string device = rootDevice();
    std::error_code error;
    // A source that is no absolute path names no device file to look up.
    if (device.empty() || device.front() != '/') return std::u16string(defaultRootVolumeName);
    const fs::path target = fs::canonical(device, error);
    if (error) return std::u16string(defaultRootVolumeName);
    for (const fs::directory_entry& entry : fs::directory_iterator("/dev/disk/by-label", error)) {
        std::error_code entryError;
        // The entries are links to device files, so both sides are compared with links resolved.
        // An entry that cannot be resolved is passed over.
        if (fs::canonical(entry.path(), entryError) == target && !entryError)
            return detail::textOfSystemBytes(unescapedLabel(entry.path().filename().string()));
    }
    return std::u16string(defaultRootVolumeName);
}

// The folder in which the volume `name` (a POSIX name) is mounted.
std::u16string mountFolderOf(std::u16string_view name) {
    const std::optional<detail::UserAccount> account = detail::userAccount({});
    const std::u16string user = account ? account->name : std::u16string();
    const std::u16string candidates[] = {u"/media/" + user + u"/" + std::u16string(name),
                                         u"/run/media/" + user + u"/" + std::u16string(name),
                                         u"/mnt/" + std::u16string(name)};
    for (const std::u16string& folder : candidates) {
        struct stat status {};
        if (stat(detail::systemBytesOfText(folder).c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return folder;
    }
    // When none of the folders exists, the /media path is returned anyway, so a volume that is not
    // mounted still gets a path.
    return candidates[0];
}

// How many leading names of an absolute path name a mounted volume's folder (the volume being the
// last of them), or 0 when the path lies on the root volume.
std::size_t volumeFolderDepth(std::span<const std::u16string_view> parts) {
    // In /media/user/Disk the volume is the third name; under /run/media it is the fourth, and
    // under /mnt, which has no user folder, the second.
    if (parts.size() >= 3 && parts[0] == u"media") return 3;
    if (parts.size() >= 4 && parts[0] == u"run" && parts[1] == u"media") return 4;
    if (parts.size() >= 2 && parts[0] == u"mnt") return 2;
    return 0;
}

}  // namespace

std::u16string_view rootVolumeName() {
    // Worked out at the first call and kept, so a label changed later is not noticed; the returned
    // view stays valid.
    static const std::u16string name = labelOfRootFileSystem();
    return name;
}

std::u16string HFSPath(std::u16string_view path) {
    // Text without a '/' is returned unchanged, colons included. An empty path also ends here,
    // which makes front() below valid.
    if (path.find(posixSeparator) == std::u16string_view::npos) return std::u16string(path);
    const std::vector<std::u16string_view> parts = names(path, posixSeparator);
    std::u16string hfs;
    hfs.reserve(path.size() + rootVolumeName().size() + 1);
    // The leading colon marks a relative path: "a/b" becomes ":a:b".
    if (path.front() != posixSeparator) {
        hfs += hfsSeparator;
        appendJoined(hfs, parts, hfsSeparator);
        return hfs;
    }
    const std::size_t depth = volumeFolderDepth(parts);
    if (depth == 0) {
        hfs += rootVolumeName();
    } else {
        // "/media/user/Disk/a" has depth 3, so "Disk" becomes the volume and the result is
        // "Disk:a".
        appendSwapped(hfs, parts[depth - 1]);
    }
    // The colon is added even when no names follow, so "/" becomes the root volume's name and a
    // colon.
    hfs += hfsSeparator;
    appendJoined(hfs, std::span(parts).subspan(depth), hfsSeparator);
    return hfs;
}

std::u16string POSIXPath(std::u16string_view path) {
    if (path.empty()) return {};
    if (path.front() == u'~' || path.front() == posixSeparator) return stringByExpandingTildeInPath(path);
    const std::size_t colon = path.find(hfsSeparator);
    const std::vector<std::u16string_view> parts =
        names(path.substr(colon == std::u16string_view::npos ? 0 : colon + 1), hfsSeparator);
    std::u16string posix;
    if (colon == std::u16string_view::npos || (colon == 0 && parts.empty())) {
        // Not an HFS path (or one that names nothing): taken as a name under the root.
        posix += posixSeparator;
        posix += path;
        return posix;
    }
    // A leading colon means a relative path: ":a:b" gives "a/b".
    if (colon == 0) {
        appendJoined(posix, parts, posixSeparator);
        return posix;
    }
    const std::u16string_view volume = path.substr(0, colon);
    // For the root volume `posix` stays empty, and the separator added below makes the path start
    // at "/".
    if (volume != rootVolumeName()) {
        std::u16string name;
        appendSwapped(name, volume);
        posix = mountFolderOf(name);
    }
    // A volume alone, as "Disk:", gives its folder without a trailing separator; the root volume
    // alone goes on and gives "/".
    if (parts.empty() && !posix.empty()) return posix;
    posix += posixSeparator;
    appendJoined(posix, parts, posixSeparator);
    return posix;
}

}  // namespace halvik
