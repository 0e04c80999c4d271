// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// agent-mail-message: builds the MIME message of one mail job for agent-server. A program of
// its own, run once per mail, so that the MIME library (and the TLS and SASL libraries it pulls
// in) never sits in the idle server's memory, and so that the message is complete in its file
// before any mail transport reads a byte of it.
#include "base/unique_fd.h"
#include "core/job_report.h"
#include "core/passing_errors.h"
#include "mail/mail_job.h"
#include "process/end_with_parent.h"
#include "spool/job_file.h"
#include "version_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using namespace halvik::server;
using halvik::UniqueFd;

constexpr const char* usage = R"(Usage: agent-mail-message [--at OFFSET] SPOOL-FILE MESSAGE-FILE
       agent-mail-message --help|--version

Builds the MIME message of one mail job of agent-server: reads the job from its spool file (a
job file, or a segment, where the job begins OFFSET bytes in; 0 without --at), writes the message
to MESSAGE-FILE (created with mode 0600, replaced if it exists) and reports how it went on
descriptor 3. agent-server starts it for each mail and hands the finished file to sendmail.
)";

// "MessageFailed" for `path` and the errno value `error`; a full or read-only spool may pass.
JobFailure messageFailed(const char* verb, const char* path, int error) {
    return {"MessageFailed", std::string("cannot ") + verb + " " + path + ": " + std::strerror(error),
            spoolWriteFailurePasses(error)};
}

// The failure, if any.
std::optional<JobFailure> writeFile(const char* path, std::string_view bytes) {
    UniqueFd file(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!file) return messageFailed("create", path, errno);
    while (!bytes.empty()) {
        const ssize_t written = ::write(file.get(), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            return messageFailed("write", path, written == 0 ? ENOSPC : errno);
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    if (file.close() != 0) return messageFailed("write", path, errno);
    return std::nullopt;
}

JobReport build(const JobPlace& place, const char* messageFile) {
    std::string reason;
    const std::optional<JobRecord> record = readJobAt(place, reason);
    const MailJob* job = record ? std::get_if<MailJob>(&*record) : nullptr;
    if (!job) return {JobFailure{"JobUnreadable", place.file.string() + ": " + (record ? "not a mail job" : reason)}};
    std::variant<std::string, JobFailure> message = messageOf(*job);
    if (auto* failure = std::get_if<JobFailure>(&message)) return {std::move(*failure)};
    if (std::optional<JobFailure> problem = writeFile(messageFile, std::get<std::string>(message)))
        return {std::move(*problem)};
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    endWithParent();
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        halvik::printVersion("agent-mail-message", halvik::mailProgramLicenceNote);
        return 0;
    }
    const bool help = argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
    JobPlace place;
    const bool at = argc == 5 && std::strcmp(argv[1], "--at") == 0;
    if (at) {
        const std::string_view offset = argv[2];
        const auto [end, error] = std::from_chars(offset.data(), offset.data() + offset.size(), place.offset);
        if (error != std::errc() || end != offset.data() + offset.size()) argc = 0;
    }
    if (argc != (at ? 5 : 3)) {
        std::fputs(usage, help ? stdout : stderr);
        return help ? 0 : 2;
    }
    place.file = argv[at ? 3 : 1];
    return sendJobReport(build(place, argv[at ? 4 : 2])) ? 0 : 1;
}
