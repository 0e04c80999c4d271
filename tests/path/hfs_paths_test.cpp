// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "halvik/path/hfs_paths.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <string>

#include "../text/test_support.h"

namespace halvik {
namespace {

using testing::traceable;

// Checks the conversion between slash-separated paths and colon-separated ones that begin with a
// volume name, in each direction and as a round trip. The expected values are built from
// rootVolumeName() and the current user's login name, since both differ between machines.
// userName() looks the name up by real user id and gives an empty string when there is no entry.
std::u16string userName() {
    const passwd* entry = getpwuid(getuid());
    const std::string name = entry ? entry->pw_name : "";
    return std::u16string(name.begin(), name.end());
}

TEST(HFSPath, VolumeFirstThenColonSeparatedNames) {
    const std::u16string root(rootVolumeName());
    EXPECT_FALSE(root.empty());
    // The two separators trade places inside names: /a:b/c becomes the root volume, then a/b:c.
    // Below /media/me, /run/media/me or /mnt the next name is the volume, so /media/me/USB/x gives
    // USB:x, while /media/me alone stays under the root volume. A relative path with a slash gains
    // a leading colon; one without comes back unchanged.
    struct Row {
        std::u16string path, hfs;
    } rows[] = {
        {u"", u""},
        {u"tmp", u"tmp"},
        {u"a:b", u"a:b"},
        {u"/", root + u":"},
        {u"///", root + u":"},
        {u"/home/me/a.txt", root + u":home:me:a.txt"},
        {u"/a//b/", root + u":a:b"},
        {u"/a:b/c", root + u":a/b:c"},
        {u"/media/me/USB/x", u"USB:x"},
        {u"/media/me/USB", u"USB:"},
        {u"/media/me", root + u":media:me"},
        {u"/run/media/me/Card/DCIM", u"Card:DCIM"},
        {u"/run/media", root + u":run:media"},
        {u"/mnt/Backup/2024", u"Backup:2024"},
        {u"/mnt", root + u":mnt"},
        {u"/media/me/My:Disk/f", u"My/Disk:f"},
        {u"a/b", u":a:b"},
        {u"a/", u":a"},
        {u"/./..", root + u":.:.."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(traceable(row.path));
        EXPECT_EQ(HFSPath(row.path), row.hfs);
    }
}

TEST(POSIXPath, ConvertsHfsPathsAndKeepsPosixOnes) {
    const std::u16string root(rootVolumeName());
    const std::u16string media = u"/media/" + userName();
    // A first name that is not the root volume is looked for in the user's media folder. Doubled
    // and trailing colons vanish, and a name with no colon at all lands under the root: tmp
    // becomes /tmp.
    struct Row {
        std::u16string path, posix;
    } rows[] = {
        {u"", u""},
        {u"/", u"/"},
        {u"/a/b", u"/a/b"},
        {u"tmp", u"/tmp"},
        {root + u":", u"/"},
        {root + u":a:b", u"/a/b"},
        {root + u":a/b:c", u"/a:b/c"},
        {root + u"::a:", u"/a"},
        {u":a:b", u"a/b"},
        {u"NoSuchVolumeHere:x", media + u"/NoSuchVolumeHere/x"},
        {u"NoSuchVolumeHere:", media + u"/NoSuchVolumeHere"},
        {u":", u"/:"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(traceable(row.path));
        EXPECT_EQ(POSIXPath(row.path), row.posix);
    }
}

TEST(POSIXPath, ExpandsALeadingTilde) {
    const char* home = std::getenv("HOME");
    if (!home || !*home) GTEST_SKIP() << "no HOME in this environment";
    const std::string expected = std::string(home) + "/x";
    const std::u16string posix = POSIXPath(u"~/x");
    EXPECT_EQ(std::string(posix.begin(), posix.end()), expected);
}

TEST(HFSPath, InverseOfPOSIXPathOnPathsWithoutColonsInNames) {
    const std::u16string media = u"/media/" + userName();
    // A relative path of one name is absent because it doesn't survive the trip: tmp stays tmp one
    // way and becomes /tmp the other.
    for (const std::u16string& path :
         {std::u16string(u"/"), std::u16string(u"/usr/share/doc"), std::u16string(u"a/b/c"),
          media + u"/NoSuchVolumeHere/x/y", std::u16string(u"/x y/\u00E9t\u00E9")}) {
        SCOPED_TRACE(traceable(path));
        EXPECT_EQ(POSIXPath(HFSPath(path)), path);
        EXPECT_EQ(HFSPath(POSIXPath(HFSPath(path))), HFSPath(path));
    }
}

}  // namespace
}  // namespace halvik
