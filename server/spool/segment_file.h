// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Segments: the jobs of one commit in one append-only file, followed by the marks of those that
// are done. Only this module writes and reads their bytes; spool/spool_folder.h writes, replays
// and removes the files.
//
// Byte layout, version 1. Numbers are little-endian.
//
//   offset  bytes  content
//   0       8      magic "HVKSEG\r\n" (48 56 4B 53 45 47 0D 0A)
//   8       4      format version, 1; a reader refuses any other
//   12             entries, one after the other, each a 32-byte head and L bytes of body:
//     0     4      kind: "JOB " (4A 4F 42 20) or "DONE" (44 4F 4E 45)
//     4     8      the job's id
//     12    8      L, the body's length
//     20    8      when the entry was written: milliseconds since 1970-01-01 00:00:00 UTC
//     28    4      CRC-32 of the head's first 28 bytes (ISO-HDLC, as zlib's crc32)
//     32    L      JOB: the job framed as a job file is (spool/job_file.h), L its whole length;
//                  DONE: nothing, L is 0
//
// Writing. A commit writes its jobs, in id order, as the JOB entries of a new segment named
// "<first id>.seg.tmp", syncs its data (fdatasync), renames it to "<first id>.seg" and syncs
// the folder (fsync). (A commit of more than 64 MiB starts a new segment after the job that
// passes that size; all its segments are renamed before the one folder sync.) From then on the
// file only grows: once a job is done with (it has run, or its failure is logged, or the mail
// has been kept as failed mail) a DONE entry with its id is appended, without a sync, so a
// crash at worst runs a job again. The segment whose last job is done is removed instead.
//
// Reading. Replay reads the entries in order. A JOB entry's job waits to run unless a DONE
// entry names its id, or a job file of the same id beside the segment or in failed/ has taken
// its place (a mail kept as failed mail, or put back, before its DONE entry was written).
// A JOB entry whose body does not read as a job is copied to corrupt/ and counted done.
// Reading stops at the first entry whose head is damaged or whose body runs past the end: the
// rest is cut off, so that the entries appended later can be read, after it has been copied to
// corrupt/, unless it is what a crash in the middle of an append leaves: less than a head, or
// nothing but zero bytes. A job's acceptance is the time of its JOB entry.
#pragma once

#include "core/job_records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvik::server {

inline constexpr uint32_t segmentVersion = 1;
inline constexpr size_t segmentHeaderSize = 12;
inline constexpr size_t segmentEntryHeadSize = 32;
// A commit starts a new segment once the one it writes holds this much.
inline constexpr uint64_t segmentSplitSize = uint64_t{64} << 20;

// A segment's header.
void startSegment(std::string& bytes);
// Appends a JOB entry holding the record's job file; the failure (and nothing appended) when the
// record cannot be written (job_file.h's encodeJob says when), or none.
[[nodiscard]] std::optional<std::string> appendJobEntry(std::string& bytes, JobId id, const JobRecord& record,
                                                        WallTime written);
// The DONE entry of the job `id`.
[[nodiscard]] std::string doneEntry(JobId id, WallTime written);

struct SegmentEntry {
    enum class Kind { job, done };
    Kind kind;
    JobId id;
    WallTime written;
    uint64_t bodyOffset;  // from the start of the segment
    uint64_t bodyLength;
};

struct SegmentScan {
    std::vector<SegmentEntry> entries;
    // Where the entries read end: the whole segment, or where reading stopped.
    uint64_t end = 0;
    // Why reading stopped before the end of the bytes; none when it reached the end, or stopped
    // at what an append cut short by a crash leaves.
    std::optional<std::string> damage;
};

// The entries of a segment's bytes; std::nullopt with `reason` when they are no segment ("not a
// segment file", "truncated", "unknown version 3"). The bodies are not looked into: a JOB
// entry's body is a job file's bytes for decodeJob.
[[nodiscard]] std::optional<SegmentScan> scanSegment(std::string_view bytes, std::string& reason);

}  // namespace halvik::server
