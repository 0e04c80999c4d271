// Running one mail job: the message built from the job's body kind and handed to delivery.
#pragma once

#include "core/job_records.h"
#include "mail/mail_message.h"
#include "mail/sendmail.h"

#include <functional>

namespace halvik::server {

// Attributed text goes out as multipart/alternative (plain text and HTML from its runs), a text
// as text/plain, both with exactly the headers "Subject" and "To" of the job (plus the MIME
// headers and a Date); `compose` builds the message, `deliver` hands it over. Returns the
// failure, if any: a body of another kind ("UnsupportedBody"), a subject or recipient list that
// is no text ("InvalidHeader"), a delivery that did not exit with status 0 ("DeliveryFailed",
// with the status and what the mail program printed). Exceptions of `compose` pass through.
[[nodiscard]] std::optional<JobFailure> sendMailJob(
    const MailJob& job, const std::function<std::string(const MailContent& content)>& compose,
    const std::function<DeliveryOutcome(const std::string& message)>& deliver);

// "the mail \"<subject>\" to <to>", for log entries about a job.
[[nodiscard]] std::string describeMail(const MailJob& job);

}  // namespace halvik::server
