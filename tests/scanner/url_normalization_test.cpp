// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Normalizing link targets.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "host/url_normalization.h"

namespace halvik::scanner {
namespace {

// Checks normalizedStringURL in three ways: against a table of links with their expected results,
// by normalizing its own output again, and by comparing random paths with the same paths placed
// after an authority. The table also runs normalizedStringURLIn, which takes a buffer from the
// caller, and holds it to the same results. An empty result has two meanings in these tests:
// nothing is left of the link, as with "#top", or the link is no URL reference.
TEST(NormalizedStringURL, FollowsTheDocumentedSteps) {
    struct Row {
        std::u16string link;
        std::u16string normalized;
    };
    // Ports are compared as numbers: "080" after http and "000443" after https are dropped as the
    // defaults, while 0 and 8443 stay. Removing dot segments must not change how the rest is read:
    // "a/../c:d.mp4" becomes "./c:d.mp4", because a bare "c:" would be a scheme, and "/.//x.mp4"
    // keeps its "/." because "//x.mp4" would name a host.
    const Row rows[] = {
        {u"", u""},
        {u"   ", u""},
        {u"#top", u""},
        {u" HTTP://Example.COM:80/a/./b/../c.mp4#t=10 ", u"http://example.com/a/c.mp4"},
        {u"https://Example.com:443", u"https://example.com/"},
        {u"https://example.com:8443/x", u"https://example.com:8443/x"},
        {u"http://example.com:/x", u"http://example.com/x"},
        {u"http://example.com?q=1", u"http://example.com/?q=1"},
        {u"ftp://Host:21/f.mp3", u"ftp://host/f.mp3"},
        {u"rtsp://media.example.com:554/live", u"rtsp://media.example.com/live"},
        {u"http://user:pw@Host:8080/", u"http://user:pw@host:8080/"},
        {u"http://[::1]:80/x", u"http://[0000:0000:0000:0000:0000:0000:0000:0001]/x"},
        {u"a/%7e/%7Eb/%2f/%c3%bc.mp3", u"a/~/~b/%2F/%C3%BC.mp3"},
        {u"video/über clip.avi", u"video/%C3%BCber%20clip.avi"},
        {u"a\tb\nc.mp4", u"abc.mp4"},
        {u"../x/./y.mp4", u"../x/y.mp4"},
        {u"Clip.Mpeg", u"Clip.Mpeg"},  // the path keeps its case
        {u"mailto:Someone@Example.com", u"mailto:Someone@Example.com"},
        {u"%zz.mp3", u""},  // no URL reference
        {u":x.mp3", u""},
        {u"http://[bad/x.mp3", u""},
        {u"x\xD800.mp3", u"x%EF%BF%BD.mp3"},         // lone surrogate
        {u"x\U0001F642.mp3", u"x%F0%9F%99%82.mp3"},  // surrogate pair: one code point
        {u"a\x7F.mp3", u"a%7F.mp3"},                 // DEL
        {u"http://b\u00FCcher.DE/x.mp4", u"http://b%C3%BCcher.de/x.mp4"},
        {u"http://%c3%bc%41.de/", u"http://%C3%BCa.de/"},
        {u"a/../c:d.mp4", u"./c:d.mp4"},
        {u"./c:d.mp4", u"./c:d.mp4"},
        {u"./x.mp4", u"x.mp4"},
        {u"http://h:080/x.mp4", u"http://h/x.mp4"},
        {u"https://h:000443/x", u"https://h/x"},
        {u"http://h:0/x", u"http://h:0/x"},
        {u"http://h:8080/x", u"http://h:8080/x"},
        {u"//h/a/../f.mp4", u"//h/f.mp4"},
        {u"//Host/f.mp4", u"//host/f.mp4"},  // a host, though the rest is plain
        {u"//User@Host", u"//User@host"},
        {u"//h/../f.mp4", u"//h/f.mp4"},
        {u".//x.mp4", u".//x.mp4"},
        {u"./c:d/../../f.mp4", u"../f.mp4"},
        {u"../../a/../f.mp4", u"../../f.mp4"},
        {u"a/..", u"./"},
        {u"a/./b/.", u"a/b/"},
        {u"%2E%2E/x.mp4", u"../x.mp4"},
        {u"/a/../../b.mp4", u"/b.mp4"},
        {u"/.//x.mp4", u"/.//x.mp4"},
        {u"mailto:a/../b.mp4", u"mailto:b.mp4"},
        {u"x:/.//a.mp4", u"x:/.//a.mp4"},
        {u"http://h/a/b/../../../c.mp4?x=/../", u"http://h/c.mp4?x=/../"},
        {u"clip.mp4#t=1", u"clip.mp4"},
        {u"/a/./b.mp4", u"/a/b.mp4"},
        {u"a/%41.mp4", u"a/A.mp4"},
        {u"/media/1/clip.mp4?ref=home&pos=2", u"/media/1/clip.mp4?ref=home&pos=2"},
    };
    // Starts with text in it and is shared by all rows, so anything kept from an earlier link
    // would show up in a later result.
    std::u16string scratch = u"left over";
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.link.begin(), row.link.end()));
        EXPECT_EQ(normalizedStringURL(row.link), row.normalized);
        EXPECT_EQ(normalizedStringURLIn(scratch, row.link), row.normalized);
    }
}

// A normalized link must come out unchanged when normalized again; a "./" kept in front of "c:d",
// for instance, must not be stripped by the second pass.
TEST(NormalizedStringURL, IsStable) {
    for (std::u16string link : {u"HTTP://A.com:80/./b/../c?x=%7e#f", u"a b/ü.mp3", u"//Host/x/../y", u"a/../c:d",
                                u".//x", u"http://b%c3%bc.DE:080/"}) {
        const std::u16string once = normalizedStringURL(link);
        EXPECT_EQ(normalizedStringURL(once), once);
    }
}

// A path with a query and nothing else (the kind most links are) normalizes as it does after an
// authority, where the parser reads it: seeded random paths over the characters such links hold.
TEST(NormalizedStringURL, PathsAloneAgreeWithPathsAfterAnAuthority) {
    // Without ":" and "#" no path can hold a scheme or a fragment. "%" beside hex digits and other
    // letters gives both valid and broken escapes.
    constexpr std::u16string_view alphabet = u"aZ09-._~!$&'()*+,;=@/?%Fx ";
    std::mt19937 random(20261216);
    for (int i = 0; i < 20000; ++i) {
        // At least one character long, so path[0] and path.back() below exist.
        std::u16string path(std::uniform_int_distribution<std::size_t>(1, 12)(random), u'a');
        for (char16_t& c : path)
            c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
        // Only the part before "?" counts, as dots in a query are no segments. Without a "?"
        // substr keeps the whole path.
        const std::u16string pathOnly = path.substr(0, path.find(u'?'));
        // The added slashes let one search find a dot segment at either end too: ".." becomes
        // "/../".
        const bool hasDotSegment = (u"/" + pathOnly + u"/").find(u"/./") != std::u16string::npos ||
                                   (u"/" + pathOnly + u"/").find(u"/../") != std::u16string::npos;
        if (path[0] == u'?' || path[0] == u' ' || path.back() == u' ' || path.starts_with(u"//") || hasDotSegment) {
            continue;  // a query alone, trimmed ends, an authority or dot segments read differently
        }
        const std::u16string authority = path[0] == u'/' ? u"http://h" : u"http://h/";
        const std::u16string absolute = normalizedStringURL(authority + path);
        SCOPED_TRACE(std::string(path.begin(), path.end()));
        ASSERT_TRUE(absolute.empty() || absolute.starts_with(authority));  // empty: no URI ("%x")
        // When the absolute form is rejected, the path alone must be rejected as well.
        EXPECT_EQ(normalizedStringURL(path), absolute.empty() ? u"" : absolute.substr(authority.size()));
    }
}

}  // namespace
}  // namespace halvik::scanner
