// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The bytes as a segment, as they are and once more with the checksum of every entry head made
// right (so that mutations reach the lengths, kinds and bodies behind it): a scan gives entries
// that lie one after the other inside the bytes, or says why there are none. The entries that
// were read, written again (a JOB entry whose body decodes as a job), scan back to the same
// entries, to the end and without damage.
#include "spool/job_file.h"
#include "spool/segment_file.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace halvik::server;

constexpr size_t headChecksumAt = segmentEntryHeadSize - 4;

uint64_t littleEndian(std::string_view bytes, size_t at, size_t width) {
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) value |= uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
    return value;
}

std::string withHeadChecksumsMadeRight(std::string_view segment) {
    std::string fixed(segment);
    for (size_t at = segmentHeaderSize; fixed.size() - at >= segmentEntryHeadSize;) {
        const uint32_t sum =
            static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(fixed.data() + at), headChecksumAt));
        for (size_t i = 0; i < 4; ++i) fixed[at + headChecksumAt + i] = static_cast<char>(sum >> (8 * i));
        const uint64_t length = littleEndian(fixed, at + 12, 8);
        if (length > fixed.size() - at - segmentEntryHeadSize) break;
        at += segmentEntryHeadSize + length;
    }
    return fixed;
}

void scanAndWriteBack(std::string_view segment) {
    std::string reason;
    const std::optional<SegmentScan> scan = scanSegment(segment, reason);
    if (!scan) {
        if (reason.empty()) std::abort();
        return;
    }
    // The entries lie one after the other from the header to where reading ended.
    uint64_t at = segmentHeaderSize;
    for (const SegmentEntry& entry : scan->entries) {
        if (entry.bodyOffset != at + segmentEntryHeadSize) std::abort();
        if (entry.kind == SegmentEntry::Kind::done && entry.bodyLength != 0) std::abort();
        at = entry.bodyOffset + entry.bodyLength;
    }
    if (at != scan->end || scan->end > segment.size()) std::abort();
    if (scan->damage && scan->end == segment.size()) std::abort();

    std::string again;
    startSegment(again);
    size_t kept = 0;
    for (const SegmentEntry& entry : scan->entries) {
        if (entry.kind == SegmentEntry::Kind::done) {
            again += doneEntry(entry.id, entry.written);
            ++kept;
            continue;
        }
        const std::optional<JobRecord> record = decodeJob(segment.substr(entry.bodyOffset, entry.bodyLength), reason);
        if (!record) continue;
        if (appendJobEntry(again, entry.id, *record, entry.written)) std::abort();
        ++kept;
    }
    const std::optional<SegmentScan> read = scanSegment(again, reason);
    if (!read || read->damage || read->end != again.size() || read->entries.size() != kept) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    scanAndWriteBack(bytes);
    if (bytes.size() >= segmentHeaderSize) scanAndWriteBack(withHeadChecksumsMadeRight(bytes));
    return 0;
}
