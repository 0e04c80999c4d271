// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Converting between POSIX paths ('/' separates) and HFS paths (volume name first, ':' separates).
#pragma once

#include <string>
#include <string_view>

namespace halvik {

// How volumes appear here. The root folder "/" is the volume named after the label of the root
// file system, or defaultRootVolumeName when it has none. A folder /media/USER/NAME,
// /run/media/USER/NAME or /mnt/NAME (a mounted volume, for any USER) is the volume NAME.
// Inside names ':' and '/' swap places: the POSIX name "a:b" is the HFS name "a/b".
// Empty components and trailing separators are dropped; "." and ".." are kept as names.
// HFSPath and POSIXPath are inverse on paths whose names hold no ':' and whose volume folder is
// the one POSIXPath picks.

// Used when the root file system has no label.
inline constexpr std::u16string_view defaultRootVolumeName = u"Root";

// The HFS name of the root folder (read once, then kept for the process).
[[nodiscard]] std::u16string_view rootVolumeName();

// `path` in HFS style when it holds a '/', else `path` unchanged.
// "/home/me/a.txt" -> "Root:home:me:a.txt"; "/" -> "Root:"; "/media/me/USB/x" -> "USB:x";
// "/media/me/USB" -> "USB:" (a volume ends in ':'); a relative path starts with ':': "a/b" -> ":a:b".
[[nodiscard]] std::u16string HFSPath(std::u16string_view path);

// `path` in POSIX style: "" stays ""; a path starting with '~' or '/' only has its tilde expanded
// (stringByExpandingTildeInPath); an HFS path with a ':' is converted ("Root:a:b" -> "/a/b",
// ":a:b" -> "a/b", "USB:x" -> the first existing of /media/USER/USB, /run/media/USER/USB and
// /mnt/USB with "/x" appended, /media/USER/USB/x when none exists, USER being the current
// user); anything else gets a leading '/': "tmp" -> "/tmp".
[[nodiscard]] std::u16string POSIXPath(std::u16string_view path);

}  // namespace halvik
