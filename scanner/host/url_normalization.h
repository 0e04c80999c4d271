// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The normalized form of a link target, so that one resource written in different ways is listed once.
#pragma once

#include <string>
#include <string_view>

namespace halvik::scanner {

// The URL reference `link` (absolute or relative; it is not resolved against anything) in its
// normal form, empty when it is no URL reference at all. The steps, in order:
//  1. C0 controls and spaces around it are removed, tabs and line breaks inside it dropped
//     (as browsers read an href);
//  2. the fragment ('#' and what follows) is dropped;
//  3. code points outside ASCII are percent-encoded as UTF-8 (a surrogate pair as its one code
//     point, a lone surrogate as U+FFFD), and so are DEL (%7F) and the ASCII characters browsers
//     encode in a link: space " < > \ ^ ` { | };
//  4. what remains must parse as an RFC 3986 URI reference (else the result is empty) and is
//     normalized syntactically: scheme and host lower-cased, IPv6 addresses written out in full;
//     in every component (hosts too) percent-encodings of unreserved characters are decoded and
//     the others written with upper-case hex digits;
//  5. dot segments ("." and "..") are removed from the path: by RFC 3986 5.2.4 in a URI and in a
//     reference that begins with "//" or "/" (".." above the root is dropped; a rootless path
//     such as that of "mailto:a/../b" stays rootless), while a relative-path reference keeps
//     the ".." segments it begins with ("./c/../../f" gives "../f"). A relative-path reference
//     gets (or keeps) a leading "./" where it would otherwise begin with '/' or hold ':' in its
//     first segment ("a/../c:d" gives "./c:d", ".//x" stays); a path without an authority that
//     would begin with "//" gets "/." before it;
//  6. the port is dropped where it is empty or its value is the scheme's default, whatever its
//     leading zeros (http 80, https 443, ws 80, wss 443, ftp 21, rtsp 554), and an empty path
//     after an http, https, ws or wss authority becomes "/".
// Example: " HTTP://Example.COM:80/a/./b/../c.mp4#t=10 " gives "http://example.com/a/c.mp4".
[[nodiscard]] std::u16string normalizedStringURL(std::u16string_view link);

// The same normal form: `link` itself when it already is in it, else the form put in `scratch`.
[[nodiscard]] std::u16string_view normalizedStringURLIn(std::u16string& scratch, std::u16string_view link);

}  // namespace halvik::scanner
