// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The MIME message of a mail job, made from its body's kind.
#pragma once

#include "core/job_records.h"

#include <string>
#include <variant>

namespace halvik::server {

// Attributed text goes out as multipart/alternative (plain text and HTML from its runs), a text
// as text/plain, both with exactly the headers "Subject" and "To" of the job (plus the MIME
// headers and a Date). The failure when the job makes no message: a body of another kind
// ("UnsupportedBody"), a subject or recipient list that is no text ("InvalidHeader"), or one the
// MIME library cannot build ("MessageFailed").
[[nodiscard]] std::variant<std::string, JobFailure> messageOf(const MailJob& job);

}  // namespace halvik::server
