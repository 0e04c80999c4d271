// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "spool/segment_file.h"

#include "spool/byte_codec.h"
#include "spool/job_file.h"

#include <zlib.h>

#include <algorithm>

namespace halvik::server {

using detail::ByteReader;
using detail::ByteWriter;

namespace {

// Builds and parses a segment's bytes in memory and opens no file itself. A new segment begins
// with startSegment, and appendJobEntry then adds to the same string, while doneEntry returns an
// entry on its own, ready to be appended to a file. Both kinds of entry pass through writeHead,
// which leaves the length and checksum zero, and finishHead, which patches them in place.
// scanSegment steps from head to head by the stored lengths and returns positions, not bodies.
constexpr std::string_view magic{"HVKSEG\r\n", 8};
constexpr std::string_view jobKind{"JOB ", 4};
constexpr std::string_view doneKind{"DONE", 4};
// Kind, id, length and time take 4 + 8 + 8 + 8 = 28 bytes, so the checksum covers all of the head
// before itself, but not the body.
constexpr size_t headChecksumAt = 28;

uint32_t checksum(std::string_view bytes) {
    return static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

// The head of an entry whose body, `length` bytes, follows; its checksum is filled in once the
// body's length is known.
void writeHead(ByteWriter& out, std::string_view kind, JobId id, WallTime written) {
    out.raw(kind);
    out.fixed64(id);
    out.fixed64(0);
    out.fixed64(static_cast<uint64_t>(written.time_since_epoch().count()));
    out.fixed32(0);
}

void finishHead(ByteWriter& out, std::string& bytes, size_t headAt, uint64_t bodyLength) {
    // The length sits after the 4-byte kind and the 8-byte id. It must be patched before the
    // checksum is taken, which covers it.
    out.fixed64At(headAt + 12, bodyLength);
    out.fixed32At(headAt + headChecksumAt, checksum(std::string_view(bytes).substr(headAt, headChecksumAt)));
}

// Whether the bytes from where reading stopped are what an append cut short leaves.
bool cutShortAppend(std::string_view rest) {
    return rest.size() < segmentEntryHeadSize || std::all_of(rest.begin(), rest.end(), [](char c) { return c == 0; });
}

}  // namespace

void startSegment(std::string& bytes) {
    ByteWriter out(bytes);
    out.raw(magic);
    out.fixed32(segmentVersion);
}

std::optional<std::string> appendJobEntry(std::string& bytes, JobId id, const JobRecord& record, WallTime written) {
    const size_t headAt = bytes.size();
    ByteWriter out(bytes);
    writeHead(out, jobKind, id, written);
    if (std::optional<std::string> failure = appendJob(bytes, record)) {
        // Drops the head already written, so that the entries before it stay intact and the next
        // one follows them directly.
        bytes.resize(headAt);
        return failure;
    }
    // With headAt 12 and 144 bytes in all, the body is 144 - 12 - 32 = 100 bytes.
    finishHead(out, bytes, headAt, bytes.size() - headAt - segmentEntryHeadSize);
    return std::nullopt;
}

std::string doneEntry(JobId id, WallTime written) {
    std::string bytes;
    ByteWriter out(bytes);
    writeHead(out, doneKind, id, written);
    finishHead(out, bytes, 0, 0);
    return bytes;
}

std::optional<SegmentScan> scanSegment(std::string_view bytes, std::string& reason) {
    // Asks whether the magic starts with the bytes, not the reverse, so a file cut within the
    // magic is reported as truncated below.
    if (!magic.starts_with(bytes.substr(0, magic.size()))) {
        reason = "not a segment file";
        return std::nullopt;
    }
    if (bytes.size() < segmentHeaderSize) {
        reason = "truncated";
        return std::nullopt;
    }
    uint32_t version = 0;
    ByteReader(bytes.substr(magic.size(), 4), magic.size()).fixed32(version);
    if (version != segmentVersion) {
        reason = "unknown version " + std::to_string(version);
        return std::nullopt;
    }

    SegmentScan scan;
    uint64_t at = segmentHeaderSize;
    auto stop = [&](std::string why) {
        if (!cutShortAppend(bytes.substr(at)))
            scan.damage = "damaged at byte " + std::to_string(at) + ": " + std::move(why);
    };
    while (at < bytes.size()) {
        if (bytes.size() - at < segmentEntryHeadSize) {
            stop("an entry cut short");
            break;
        }
        const std::string_view head = bytes.substr(at, segmentEntryHeadSize);
        ByteReader in(head.substr(jobKind.size()), at + jobKind.size());
        uint64_t id = 0, length = 0, written = 0;
        uint32_t stored = 0;
        in.fixed64(id);  // all there: the head's size was checked above
        in.fixed64(length);
        in.fixed64(written);
        in.fixed32(stored);
        // Checked before the length is used, since a damaged length would lead to a wrong next
        // head.
        if (stored != checksum(head.substr(0, headChecksumAt))) {
            stop("an entry head whose checksum does not match");
            break;
        }
        const std::string_view kind = head.substr(0, jobKind.size());
        const bool job = kind == jobKind;
        if (!job && (kind != doneKind || length != 0)) {
            stop("an entry of an unknown kind");
            break;
        }
        // Subtracting cannot wrap, as a whole head is known to be left; adding a huge length to
        // the offset could.
        if (length > bytes.size() - at - segmentEntryHeadSize) {
            stop("an entry cut short");
            break;
        }
        scan.entries.push_back({job ? SegmentEntry::Kind::job : SegmentEntry::Kind::done, id,
                                WallTime(std::chrono::milliseconds(static_cast<int64_t>(written))),
                                at + segmentEntryHeadSize, length});
        at += segmentEntryHeadSize + length;
    }
    scan.end = at;
    return scan;
}

}  // namespace halvik::server
