// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Job files: one accepted job as the spool keeps it on disk (in a file of its own, or inside a
// segment, spool/segment_file.h), and the delivery state files of mail that has been tried. Only
// this module writes and reads them.
//
// Byte layout, version 1. Numbers are little-endian; a varint is unsigned LEB128 (7 bits a byte,
// least significant first, the high bit set on every byte but the last).
//
//   offset  bytes  content
//   0       8      magic "HVKJOB\r\n" (48 56 4B 4A 4F 42 0D 0A)
//   8       4      format version, 1; a reader refuses any other
//   12      8      P, the payload's length: the file holds 24 + P bytes
//   20      4      CRC-32 of the payload (ISO-HDLC, as zlib's crc32)
//   24      P      payload: the record
//
// Record: a byte 1 for a script job, 2 for a mail job, then
//   script job  text path, value param, byte 0 (no function) or 1 followed by value function
//   mail job    value body, value subject, value to
// and nothing after it.
//
// text: varint n << 1 | form, then form 0: n bytes of UTF-8, a lone surrogate written as the
//   3-byte form of its own value; form 1: n UTF-16 code units. The writer takes the shorter.
//
// value: a tag byte naming the kind, then its content:
//   0 null      1 false      2 true
//   3 signed integer     8 bytes, two's complement
//   4 unsigned integer   8 bytes
//   5 real               8 bytes, the IEEE 754 bits as they are (-0.0 and NaN payloads kept)
//   6 text               text
//   7 attributed text    text, varint run count, runs
//   8 date               8 bytes IEEE 754: seconds since 2001-01-01 00:00:00 UTC
//   9 URL                text, the absolute string
//   10 data              varint n, n bytes
//   11 array             varint n, n values
//   12 set               varint n, n values, none equal to another, in order
//   13 dictionary        varint n, n pairs of key value, no key equal to another, in order
// run: varint location, varint length (UTF-16 code units, each below 2^32), varint attribute bits
//   (1 bold, 2 italic, 4 underline, 8 strikethrough, 16 font name, 32 font size, 64 foreground
//   colour, 128 background colour, 256 link; no others), then those that the bits name, in this
//   order: text font name, 8 bytes font size (IEEE 754), 4 bytes foreground colour (red, green,
//   blue, alpha), 4 bytes background colour, text link.
//
// Containers nest at most 10,000 deep, the outermost counted. Descriptors are never written.
//
// Delivery state files, version 1: how the delivery of a mail has gone, once an attempt has
// failed ("<id>.state" beside its job file while it is deferred, in failed/ once it failed for
// good). The same 24-byte header with its own magic "HVKDLV\r\n" (48 56 4B 44 4C 56 0D 0A),
// then the payload
//   varint attempts (below 2^32), 8 bytes accepted, 8 bytes next try, 8 bytes failed at (each
//   milliseconds since 1970-01-01 00:00:00 UTC, two's complement; 0 where it does not apply),
//   varint n, n bytes of UTF-8: the last failure's reason
// and nothing after it. A mail without a state file has not been tried yet (or was written by a
// server that kept none); it was accepted when its job file was written (the file's mtime).
#pragma once

#include "core/job_records.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace halvik::server {

inline constexpr uint32_t jobFileVersion = 1;
// The largest job file written or read: far above any job the bus can carry, low enough that
// a stray huge file in the spool is refused rather than read into memory.
inline constexpr uint64_t maximumJobFileSize = uint64_t{1} << 30;

// The job file of `record`. std::nullopt with `reason` for a record that cannot be written: one
// holding a descriptor (none comes from the bus), nested deeper than 10,000 containers, or
// taking more than maximumJobFileSize.
[[nodiscard]] std::optional<std::string> encodeJob(const JobRecord& record, std::string& reason);
// The same appended to `bytes`; the failure, and nothing appended, when it cannot be written, or
// none.
[[nodiscard]] std::optional<std::string> appendJob(std::string& bytes, const JobRecord& record);

// The record that a job file's bytes hold. std::nullopt with `reason`, which says what is wrong:
// "not a job file", "truncated", "unknown version 7", "checksum mismatch", "12 bytes after the
// end of the job" or "malformed at byte 57: unknown value kind 14". Hostile bytes are safe:
// nothing recurses, and no count is trusted beyond the bytes that could hold it.
[[nodiscard]] std::optional<JobRecord> decodeJob(std::string_view bytes, std::string& reason);

// Reads and decodes the job file `name` in the folder open as `folder` (or at a path, relative
// to the working folder, with AT_FDCWD), into `buffer`, which callers reading many files reuse.
// Besides decodeJob's reasons: "not a regular file" (also for a symbolic link), "too large (N
// bytes)" and why the file could not be read.
[[nodiscard]] std::optional<JobRecord> readJobFile(int folder, const char* name, std::string& buffer,
                                                   std::string& reason);
[[nodiscard]] std::optional<JobRecord> readJobFile(const std::filesystem::path& file, std::string& reason);
// Reads and decodes the job whose frame begins at the place's offset, as the programs that run
// jobs do (what follows the frame is not looked at). Besides decodeJob's reasons: "not a regular
// file", "too large (N bytes)" and why the file could not be read.
[[nodiscard]] std::optional<JobRecord> readJobAt(const JobPlace& place, std::string& reason);
// Reads the whole regular file `name` of `folder` into `buffer`; false with `reason` ("not a
// regular file", "too large (N bytes)" past `largest`, or why it could not be read).
[[nodiscard]] bool readSpoolFile(int folder, const char* name, uint64_t largest, std::string& buffer,
                                 std::string& reason);

inline constexpr uint32_t deliveryStateVersion = 1;

[[nodiscard]] std::string encodeDeliveryState(const DeliveryState& state);
// The state that a state file's bytes hold; std::nullopt with `reason`, as decodeJob says.
[[nodiscard]] std::optional<DeliveryState> decodeDeliveryState(std::string_view bytes, std::string& reason);
// Reads and decodes the state file `name` in the folder open as `folder`, as readJobFile does.
[[nodiscard]] std::optional<DeliveryState> readDeliveryStateFile(int folder, const char* name, std::string& buffer,
                                                                 std::string& reason);

}  // namespace halvik::server
