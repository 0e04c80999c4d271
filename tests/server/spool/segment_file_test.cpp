// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The bytes of a segment: laid out as its header documents, read back entry by entry, and where
// reading stops, why.
#include "spool/segment_file.h"

#include "spool/job_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace halvik::testing {
namespace {

using server::JobRecord;
using server::MailJob;
using server::SegmentEntry;
using server::SegmentScan;
using server::WallTime;

// A plain mail and a fixed time, shared by the tests below. The time carries 123 milliseconds, so
// an entry that kept whole seconds would not match.
const JobRecord mail = MailJob{u"body", u"subject", u"ann@example.org"};
const WallTime written = WallTime(std::chrono::milliseconds(1'781'000'000'123));

// Appends the lowest byte first: littleEndian(7, 8) gives 07 and then seven zero bytes. A width
// above 8 would shift a 64-bit value by 64 or more, which is undefined.
std::string littleEndian(uint64_t value, int width) {
    std::string bytes;
    for (int i = 0; i < width; ++i) bytes += static_cast<char>(value >> (8 * i));
    return bytes;
}

// An entry's head as the format lays it out, made by hand.
std::string head(std::string_view kind, uint64_t id, uint64_t length, uint64_t millis) {
    // The kind has to be four characters. With three fields of eight bytes that makes 28 bytes,
    // and 32 once the checksum is added.
    std::string bytes = std::string(kind) + littleEndian(id, 8) + littleEndian(length, 8) + littleEndian(millis, 8);
    // The CRC-32 covers the 28 bytes before it and not the body, so a head can be checked before
    // its body is looked at.
    return bytes + littleEndian(crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()), 4);
}

TEST(SegmentFile, LaidOutAsDocumented) {
    std::string bytes;
    server::startSegment(bytes);
    ASSERT_EQ(server::appendJobEntry(bytes, 7, mail, written), std::nullopt);
    std::string reason;
    // A done mark carries the same id as the job it ends and has no body, hence the length 0 in
    // the expected bytes.
    bytes += server::doneEntry(7, written);
    // The body of a job entry is the same encoding encodeJob gives on its own, so the expected
    // bytes need no second description of a job.
    const std::string job = *server::encodeJob(mail, reason);
    const std::string expected = std::string("HVKSEG\r\n", 8) + littleEndian(1, 4) +
                                 head("JOB ", 7, job.size(), 1'781'000'000'123) + job +
                                 head("DONE", 7, 0, 1'781'000'000'123);
    EXPECT_EQ(bytes, expected);

    const std::optional<SegmentScan> scan = server::scanSegment(bytes, reason);
    ASSERT_TRUE(scan) << reason;
    // With no damage the end is the size of the whole buffer: both entries were consumed and
    // nothing is left over.
    EXPECT_EQ(scan->end, bytes.size());
    EXPECT_FALSE(scan->damage);
    ASSERT_EQ(scan->entries.size(), 2u);
    const SegmentEntry& entry = scan->entries[0];
    EXPECT_EQ(entry.kind, SegmentEntry::Kind::job);
    EXPECT_EQ(entry.id, 7u);
    EXPECT_EQ(entry.written, written);
    // Offsets count from the start of the segment. This first body begins after the 12-byte header
    // and the 32-byte head, at byte 44.
    EXPECT_EQ(bytes.substr(entry.bodyOffset, entry.bodyLength), job);
    EXPECT_EQ(scan->entries[1].kind, SegmentEntry::Kind::done);
}

TEST(SegmentFile, NotASegment) {
    struct Row {
        std::string bytes;
        const char* reason;
    };
    // Explicit lengths keep the zero bytes inside the strings. The third row has 11 of the
    // header's 12 bytes; the fourth is complete, but its little-endian version reads 2.
    const Row rows[] = {
        {"", "truncated"},
        {"HVKSEG\r", "truncated"},
        {std::string("HVKSEG\r\n\x01\x00\x00", 11), "truncated"},
        {std::string("HVKSEG\r\n\x02\x00\x00\x00", 12), "unknown version 2"},
        {"HVKJOB\r\n\x01\x00\x00\x00", "not a segment file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        std::string reason;
        // A bad header fails the whole scan and gives its reason through the argument. Damage
        // further on still gives a scan, with the entries before it.
        EXPECT_FALSE(server::scanSegment(row.bytes, reason));
        EXPECT_EQ(reason, row.reason);
    }
}

// Reading stops at the first entry that is damaged or cut short; the entries before it are read,
// and the damage is named unless it is what an append cut short by a crash leaves.
TEST(SegmentFile, ReadingStopsAtDamage) {
    std::string good;
    server::startSegment(good);
    ASSERT_EQ(server::appendJobEntry(good, 1, mail, written), std::nullopt);
    std::string reason;
    // Skips the 12-byte header and the 32-byte head, which leaves the body of the one entry in the
    // buffer.
    const std::string job = good.substr(12 + 32);
    struct Row {
        const char* name;
        std::string after;
        std::string damage;  // "" when none is named
    };
    // This head and the next have correct checksums, so they are refused for what they say: a kind
    // that is not known, and a done mark that claims five bytes of body.
    std::string unknownKind = head("SKIP", 2, 0, 0);
    std::string longDone = head("DONE", 2, 5, 0) + "12345";
    // Thirty-one bytes are one short of a head, and 64 zero bytes would fill two; neither is named
    // as damage. Replacing byte 5 alters the second byte of the id while the checksum stays. A
    // whole head whose body lacks its last byte is named, unlike a partial head.
    const Row rows[] = {
        {"nothing", "", ""},
        {"part of a head", head("DONE", 2, 0, 0).substr(0, 31), ""},
        {"zero bytes", std::string(64, '\0'), ""},
        {"a head with a wrong checksum", head("DONE", 2, 0, 0).replace(5, 1, "\x09"),
         "an entry head whose checksum does not match"},
        {"an unknown kind", unknownKind, "an entry of an unknown kind"},
        {"a mark with a body", longDone, "an entry of an unknown kind"},
        {"a job cut short", head("JOB ", 2, job.size(), 0) + job.substr(0, job.size() - 1), "an entry cut short"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string bytes = good + row.after;
        const std::optional<SegmentScan> scan = server::scanSegment(bytes, reason);
        ASSERT_TRUE(scan) << reason;
        ASSERT_EQ(scan->entries.size(), 1u);
        // The end stays where the last good entry stops, so it tells how much of the file can be
        // kept.
        EXPECT_EQ(scan->end, good.size());
        if (row.damage.empty()) EXPECT_FALSE(scan->damage);
        else EXPECT_EQ(scan->damage, "damaged at byte " + std::to_string(good.size()) + ": " + row.damage);
    }
}

TEST(SegmentFile, AJobThatCannotBeWrittenLeavesNothing) {
    std::string bytes;
    server::startSegment(bytes);
    // A body that holds a descriptor value makes the encoding fail, although the subject and the
    // address are ordinary.
    const JobRecord withDescriptor = MailJob{script::Value(script::Descriptor::null()), u"s", u"a@b.c"};
    const std::optional<std::string> failure = server::appendJobEntry(bytes, 1, withDescriptor, written);
    ASSERT_TRUE(failure.has_value());
    EXPECT_FALSE(failure->empty());
    // The buffer is back to its header, so a head or part of a body added before the failure has
    // to be taken off again. Otherwise the next append would follow a broken entry.
    EXPECT_EQ(bytes.size(), server::segmentHeaderSize);
}

}  // namespace
}  // namespace halvik::testing
