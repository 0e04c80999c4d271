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
//  3. code points outside ASCII are percent-encoded as UTF-8 (a lone surrogate as U+FFFD), and
//     so are the ASCII characters browsers encode in a link: space " < > \ ^ ` { | };
//  4. what remains must parse as an RFC 3986 URI reference (else the result is empty) and is
//     normalized syntactically: scheme and host lower-cased, percent-encodings of unreserved
//     characters decoded and the others written with upper-case hex digits, dot segments
//     ("." and "..") removed from the path, IPv6 addresses written out in full;
//  5. the port is dropped where it is the scheme's default or empty (http 80, https 443, ws 80,
//     wss 443, ftp 21, rtsp 554), and an empty path after an http, https, ws or wss authority
//     becomes "/".
// Example: " HTTP://Example.COM:80/a/./b/../c.mp4#t=10 " gives "http://example.com/a/c.mp4".
[[nodiscard]] std::u16string normalizedStringURL(std::u16string_view link);

}  // namespace halvik::scanner
