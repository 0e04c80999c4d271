// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "spool/job_file.h"

#include "base/unique_fd.h"
#include "spool/byte_codec.h"
#include "spool/value_codec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

namespace halvik::server {

using detail::ByteReader;
using detail::ByteWriter;

namespace {

// Both magics are 8 bytes long, so the offsets below hold for job files and delivery state files
// alike.
constexpr std::string_view magic{"HVKJOB\r\n", 8};
constexpr std::string_view deliveryStateMagic{"HVKDLV\r\n", 8};
// The 8 bytes of magic and the 4 of the version come first (8 + 4 = 12); the checksum follows the
// 8-byte length (12 + 8 = 20).
constexpr size_t payloadLengthAt = 12;
constexpr size_t checksumAt = 20;
constexpr size_t headerSize = 24;  // magic, version, payload length, checksum

// These numbers are stored as the first payload byte, so changing one would make files already on
// disk unreadable or read as the other kind.
enum class RecordKind : uint8_t { script = 1, mail = 2 };

// The header of a file, with room for the payload's length and checksum, which finishFrame
// fills in once the payload is written after it: nothing is appended to a payload of many
// megabytes.
void startFrame(ByteWriter& out, std::string_view fileMagic, uint32_t version) {
    // Written at the end of what `out` holds: finishFrame is told where the frame starts.
    out.raw(fileMagic);
    out.fixed32(version);
    // Zeros hold the places of the length and the checksum until finishFrame overwrites them. A
    // frame left without that call does not pass payloadOf once it has a payload.
    out.fixed64(0);
    out.fixed32(0);
}

// crc32_z takes its length as a size_t, where zlib's crc32 takes a narrower unsigned int.
uint32_t checksum(std::string_view bytes) {
    return static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

// The returned string is the failure, and std::nullopt means success. A failure can leave part of
// the record in `out`; appendJob cuts it off again.
std::optional<std::string> writeRecord(ByteWriter& out, const ScriptJob& job) {
    out.byte(static_cast<uint8_t>(RecordKind::script));
    detail::writeText(out, job.path);
    if (auto failure = detail::writeValue(out, job.param)) return failure;
    out.byte(job.function ? 1 : 0);
    return job.function ? detail::writeValue(out, *job.function) : std::nullopt;
}

std::optional<std::string> writeRecord(ByteWriter& out, const MailJob& job) {
    out.byte(static_cast<uint8_t>(RecordKind::mail));
    // The order is part of the format: readMailJob reads body, subject and recipient in the same
    // sequence, with nothing in the file to name them.
    for (const script::Value* value : {&job.body, &job.subject, &job.to})
        if (auto failure = detail::writeValue(out, *value)) return failure;
    return std::nullopt;
}

// Each read fails at once once one has failed, so the fields are read without a check each.
std::optional<JobRecord> readScriptJob(ByteReader& in) {
    std::optional<std::u16string> path = detail::readText(in);
    std::optional<script::Value> param = detail::readValue(in);
    // Taken before the marker is read, so that the error for a bad marker names the marker's own
    // byte and not the one after it.
    const size_t functionAt = in.position();
    uint8_t hasFunction = 0;
    if (!in.byte(hasFunction)) return std::nullopt;
    std::optional<script::Value> function;
    if (hasFunction > 1) in.failAt(functionAt, "a function marker other than 0 or 1");
    if (hasFunction == 1) function = detail::readValue(in);
    // This one check covers every read above, including the refused marker. The dereferences below
    // rely on it: a reader that has not failed means that path and parameter were both read.
    if (in.failed()) return std::nullopt;
    return ScriptJob{std::move(*path), std::move(*param), std::move(function)};
}

std::optional<JobRecord> readMailJob(ByteReader& in) {
    std::optional<script::Value> body = detail::readValue(in);
    std::optional<script::Value> subject = detail::readValue(in);
    std::optional<script::Value> to = detail::readValue(in);
    if (in.failed()) return std::nullopt;
    return MailJob{std::move(*body), std::move(*subject), std::move(*to)};
}

// Reads the kind byte and passes the rest to the reader for that kind. The record must use up the
// payload exactly.
std::optional<JobRecord> readRecord(ByteReader& in) {
    uint8_t kind = 0;
    if (!in.byte(kind)) return std::nullopt;
    std::optional<JobRecord> record;
    switch (static_cast<RecordKind>(kind)) {
        case RecordKind::script: record = readScriptJob(in); break;
        case RecordKind::mail: record = readMailJob(in); break;
        // The kind byte has been consumed by now, so its place is one back. In a job file it is
        // the first payload byte: the position is 25 after the read, and the error says byte 24.
        default: in.failAt(in.position() - 1, "unknown record kind " + std::to_string(kind)); return std::nullopt;
    }
    if (record && in.remaining() != 0) {
        in.failAt(in.position(), "bytes after the record");
        return std::nullopt;
    }
    return record;
}

// Fills in the length and checksum of the frame that starts at `frameStart`. `bytes` must be the
// string that `out` writes to, and the frame must be the last thing in it, since both values run
// to its end. For a frame at 100 with 50 bytes of payload, the size is 174, the length 174 - 100 -
// 24 = 50 goes to offset 112, and the checksum of the bytes from 124 on goes to 120.
void finishFrame(ByteWriter& out, std::string& bytes, size_t frameStart = 0) {
    out.fixed64At(frameStart + payloadLengthAt, out.size() - frameStart - headerSize);
    out.fixed32At(frameStart + checksumAt, checksum(std::string_view(bytes).substr(frameStart + headerSize)));
}

// The payload of a file framed with `fileMagic` and `version`, checked against its length and
// checksum; std::nullopt with `reason` (`what` names what the file holds: "not a job file").
std::optional<std::string_view> payloadOf(std::string_view bytes, std::string_view fileMagic, uint32_t expectedVersion,
                                          const char* what, std::string& reason) {
    // The test asks whether the magic starts with the file's first bytes, not the reverse. A file
    // cut off within the magic, or an empty one, therefore passes here and is reported as
    // truncated below.
    if (!fileMagic.starts_with(bytes.substr(0, fileMagic.size()))) {
        reason = std::string("not a ") + what + " file";
        return std::nullopt;
    }
    if (bytes.size() < headerSize) {
        reason = "truncated";
        return std::nullopt;
    }
    ByteReader header(bytes.substr(fileMagic.size(), headerSize - fileMagic.size()), fileMagic.size());
    uint32_t version = 0;
    uint64_t payloadLength = 0;
    uint32_t stored = 0;
    header.fixed32(version);  // all there: the size was checked above
    header.fixed64(payloadLength);
    header.fixed32(stored);
    if (version != expectedVersion) {
        reason = "unknown version " + std::to_string(version);
        return std::nullopt;
    }
    const uint64_t afterHeader = bytes.size() - headerSize;
    // The stored length is compared with what is there rather than added to the header size, as a
    // huge value from a damaged file could wrap that sum. With 112 bytes after the header, a
    // length of 100 gives "12 bytes after the end of the job".
    if (payloadLength > afterHeader) {
        reason = "truncated";
        return std::nullopt;
    }
    if (payloadLength < afterHeader) {
        reason = std::to_string(afterHeader - payloadLength) + " bytes after the end of the " + what;
        return std::nullopt;
    }
    // Both length checks have passed, so everything after the header is exactly the payload.
    if (stored != checksum(bytes.substr(headerSize))) {
        reason = "checksum mismatch";
        return std::nullopt;
    }
    return bytes.substr(headerSize, payloadLength);
}

// Reads up to buffer.size() bytes at `offset`; false with `reason` when reading fails. What
// the file holds fewer of is cut off the buffer: decoding finds it truncated.
bool readAt(int file, uint64_t offset, std::string& buffer, std::string& reason) {
    size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t got =
            ::pread(file, buffer.data() + filled, buffer.size() - filled, static_cast<off_t>(offset + filled));
        // A signal that interrupts the read before any data came is no failure; the same range is
        // asked for again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            reason = std::strerror(errno);
            return false;
        }
        // End of file: the file is shorter than the buffer, and the resize below drops the
        // unfilled rest.
        if (got == 0) break;
        filled += static_cast<size_t>(got);
    }
    buffer.resize(filled);
    return true;
}

// The regular file `name` of `folder` opened for reading, with its size; an empty descriptor
// with `reason` when it cannot be.
UniqueFd openSpoolFile(int folder, const char* name, uint64_t& size, std::string& reason) {
    // Not following a link keeps the spool's files its own; not blocking keeps a FIFO put there
    // from stopping the server.
    UniqueFd file(::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat status {};
    // The status is taken from the open descriptor and not from the name, so it describes the very
    // file that is read later, even if the name is replaced meanwhile.
    if (!file || ::fstat(file.get(), &status) != 0) {
        // With O_NOFOLLOW, opening a symbolic link fails with ELOOP, which is reported like any
        // other entry that is not a regular file.
        reason = errno == ELOOP ? "not a regular file" : std::strerror(errno);
        return {};
    }
    if (!S_ISREG(status.st_mode)) {
        reason = "not a regular file";
        return {};
    }
    size = static_cast<uint64_t>(status.st_size);
    return file;
}

std::optional<DeliveryState> readState(ByteReader& in) {
    uint64_t attempts = 0, length = 0;
    uint64_t accepted = 0, nextTry = 0, failedAt = 0;
    std::string_view reason;
    const size_t attemptsAt = in.position();
    // The reads run in file order and stop at the first failure, whose error stays in `in`. The
    // reason's length needs no limit of its own, because take refuses more bytes than remain.
    if (!in.varint(attempts) || !in.fixed64(accepted) || !in.fixed64(nextTry) || !in.fixed64(failedAt) ||
        !in.varint(length) || !in.take(length, reason))
        return std::nullopt;
    // The comma operator first records the error through failAt and then makes std::nullopt the
    // returned value.
    if (attempts > UINT32_MAX) return in.failAt(attemptsAt, "an attempt count past 32 bits"), std::nullopt;
    if (in.remaining() != 0) return in.failAt(in.position(), "bytes after the state"), std::nullopt;
    // The cast to a signed number restores moments before 1970: 64 set bits come back as -1
    // millisecond.
    auto moment = [](uint64_t bits) { return WallTime(std::chrono::milliseconds(static_cast<int64_t>(bits))); };
    return DeliveryState{static_cast<uint32_t>(attempts), moment(accepted), moment(nextTry), moment(failedAt),
                         std::string(reason)};
}

}  // namespace

std::optional<std::string> encodeJob(const JobRecord& record, std::string& reason) {
    std::string bytes;
    if (std::optional<std::string> failure = appendJob(bytes, record)) {
        reason = std::move(*failure);
        return std::nullopt;
    }
    return bytes;
}

// Writes the frame behind whatever `bytes` already holds, so that several jobs can be put one
// after another in one string.
std::optional<std::string> appendJob(std::string& bytes, const JobRecord& record) {
    const size_t start = bytes.size();
    ByteWriter out(bytes);
    startFrame(out, magic, jobFileVersion);
    std::optional<std::string> failure = std::visit([&](const auto& job) { return writeRecord(out, job); }, record);
    // The limit counts the whole frame, its 24 header bytes included, as the readers' limit does.
    if (!failure && out.size() - start > maximumJobFileSize)
        failure = "the job takes " + std::to_string(out.size() - start) + " bytes, more than a job file may hold";
    if (failure) {
        // Cuts back to the old length, which removes the header and any part of the record while
        // frames written earlier stay whole.
        bytes.resize(start);
        return failure;
    }
    finishFrame(out, bytes, start);
    return std::nullopt;
}

std::optional<JobRecord> decodeJob(std::string_view bytes, std::string& reason) {
    const std::optional<std::string_view> payload = payloadOf(bytes, magic, jobFileVersion, "job", reason);
    if (!payload) return std::nullopt;
    // Starting the count at the header size makes error positions count from the start of the
    // frame, not of the payload.
    ByteReader in(*payload, headerSize);
    std::optional<JobRecord> record = readRecord(in);
    if (!record) reason = in.error();
    return record;
}

bool readSpoolFile(int folder, const char* name, uint64_t largest, std::string& buffer, std::string& reason) {
    uint64_t size = 0;
    const UniqueFd file = openSpoolFile(folder, name, size, reason);
    if (!file) return false;
    // Checked before the buffer grows, so an oversized file costs no memory.
    if (size > largest) {
        reason = "too large (" + std::to_string(size) + " bytes)";
        return false;
    }
    buffer.resize(static_cast<size_t>(size));
    return readAt(file.get(), 0, buffer, reason);
}

std::optional<JobRecord> readJobFile(int folder, const char* name, std::string& buffer, std::string& reason) {
    if (!readSpoolFile(folder, name, maximumJobFileSize, buffer, reason)) return std::nullopt;
    return decodeJob(buffer, reason);
}

// Reads in two steps, because only the header tells how long the frame is: first 24 bytes, then
// the whole frame again from the same offset.
std::optional<JobRecord> readJobAt(const JobPlace& place, std::string& reason) {
    uint64_t size = 0;
    const UniqueFd file = openSpoolFile(AT_FDCWD, place.file.c_str(), size, reason);
    if (!file) return std::nullopt;
    std::string frame(headerSize, '\0');
    if (!readAt(file.get(), place.offset, frame, reason)) return std::nullopt;
    // The payload's length, where a job file's header holds it; decoding checks the rest.
    if (frame.size() == headerSize && frame.starts_with(magic)) {
        uint64_t payloadLength = 0;
        ByteReader(std::string_view(frame).substr(payloadLengthAt, 8), payloadLengthAt).fixed64(payloadLength);
        if (payloadLength > maximumJobFileSize - headerSize) {
            reason = "too large (" + std::to_string(headerSize + payloadLength) + " bytes)";
            return std::nullopt;
        }
        // The buffer ends where the frame ends, so a job that follows in the same file is not
        // taken for surplus bytes. If the file ends sooner, readAt shortens the buffer and
        // decoding reports it as truncated.
        frame.resize(headerSize + payloadLength);
        if (!readAt(file.get(), place.offset, frame, reason)) return std::nullopt;
    }
    return decodeJob(frame, reason);
}

std::optional<JobRecord> readJobFile(const std::filesystem::path& file, std::string& reason) {
    std::string buffer;
    return readJobFile(AT_FDCWD, file.c_str(), buffer, reason);
}

// The order of the fields must stay that of readState, which finds them by position alone.
std::string encodeDeliveryState(const DeliveryState& state) {
    std::string bytes;
    ByteWriter out(bytes);
    startFrame(out, deliveryStateMagic, deliveryStateVersion);
    auto moment = [&](WallTime time) { out.fixed64(static_cast<uint64_t>(time.time_since_epoch().count())); };
    out.varint(state.attempts);
    moment(state.accepted);
    moment(state.nextTry);
    moment(state.failedAt);
    out.varint(state.lastReason.size());
    out.raw(state.lastReason);
    // The string began empty, so the frame starts at the default offset 0.
    finishFrame(out, bytes);
    return bytes;
}

std::optional<DeliveryState> decodeDeliveryState(std::string_view bytes, std::string& reason) {
    const std::optional<std::string_view> payload =
        payloadOf(bytes, deliveryStateMagic, deliveryStateVersion, "delivery state", reason);
    if (!payload) return std::nullopt;
    ByteReader in(*payload, headerSize);
    std::optional<DeliveryState> state = readState(in);
    if (!state) reason = in.error();
    return state;
}

std::optional<DeliveryState> readDeliveryStateFile(int folder, const char* name, std::string& buffer,
                                                   std::string& reason) {
    // State files share the size limit of job files.
    if (!readSpoolFile(folder, name, maximumJobFileSize, buffer, reason)) return std::nullopt;
    return decodeDeliveryState(buffer, reason);
}

}  // namespace halvik::server
