// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The bytes as a job file, as they are and once more with their length and checksum made right
// (so that mutations reach the values behind the checksum): decoding either gives a record or
// says why not; a record that decodes is written again, and that file reads back to a record
// that is written to the same bytes. The same bytes as a delivery state file (with its magic
// put in front when the length and checksum are made right): a state that decodes is written
// again and reads back the same.
#include "spool/job_file.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace halvik::server;

constexpr size_t headerSize = 24;  // magic, version, payload length, payload checksum

void putLittleEndian(std::string& bytes, size_t at, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

std::string withLengthAndChecksumMadeRight(std::string_view file, std::string_view magic = {}) {
    std::string fixed(file);
    fixed.replace(0, magic.size(), magic);
    const std::string_view payload = file.substr(headerSize);
    putLittleEndian(fixed, 12, payload.size(), 8);
    putLittleEndian(fixed, 20, crc32_z(0, reinterpret_cast<const Bytef*>(payload.data()), payload.size()), 4);
    return fixed;
}

void decodeAndWriteBack(std::string_view file) {
    std::string reason;
    const std::optional<JobRecord> record = decodeJob(file, reason);
    if (!record) {
        if (reason.empty()) std::abort();
        return;
    }
    // What was read can be written: the limits of both directions agree.
    const std::optional<std::string> written = encodeJob(*record, reason);
    if (!written) std::abort();
    const std::optional<JobRecord> again = decodeJob(*written, reason);
    if (!again) std::abort();
    const std::optional<std::string> rewritten = encodeJob(*again, reason);
    if (!rewritten || *rewritten != *written) std::abort();
}

void decodeStateAndWriteBack(std::string_view file) {
    std::string reason;
    const std::optional<DeliveryState> state = decodeDeliveryState(file, reason);
    if (!state) {
        if (reason.empty()) std::abort();
        return;
    }
    const std::optional<DeliveryState> again = decodeDeliveryState(encodeDeliveryState(*state), reason);
    if (!again || *again != *state) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    decodeAndWriteBack(file);
    decodeStateAndWriteBack(file);
    if (size >= headerSize) {
        decodeAndWriteBack(withLengthAndChecksumMadeRight(file));
        decodeStateAndWriteBack(withLengthAndChecksumMadeRight(file, std::string_view("HVKDLV\r\n", 8)));
    }
    return 0;
}
