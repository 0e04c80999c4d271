// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "mail/mail_job.h"

#include "core/job_summary.h"
#include "mail/attributed_html.h"
#include "mail/mail_message.h"

#include "halvik/unicode/encodings.h"

#include <exception>

namespace halvik::server {

// Checks the body before the headers, so a job with both wrong is reported as UnsupportedBody.
std::variant<std::string, JobFailure> messageOf(const MailJob& job) {
    const auto* attributed = job.body.getIf<script::AttributedText>();
    const auto* text = job.body.getIf<std::u16string>();
    if (!attributed && !text)
        return JobFailure{"UnsupportedBody", "A body of kind " + kindName(job.body) + " cannot be sent; " +
                                                 summaryOf(job) + " was dropped."};
    const auto* subject = job.subject.getIf<std::u16string>();
    const auto* to = job.to.getIf<std::u16string>();
    if (!subject || !to)
        return JobFailure{"InvalidHeader", "Subject and To must be texts; " + summaryOf(job) + " was dropped."};

    // The plain text is filled in for both kinds of body. For attributed text it is the bare
    // string without its runs, and only then is htmlBody set as well.
    MailContent content{encodeUtf8Replacing(*subject), encodeUtf8Replacing(*to),
                        encodeUtf8Replacing(attributed ? attributed->string : *text), std::nullopt};
    if (attributed) content.htmlBody = htmlOf(*attributed);
    // Turns standard exceptions from composing into a returned failure, so that the caller can
    // report them like the two cases above. Converting the texts and making the HTML happen before
    // the try and are not covered by it.
    try {
        return composeMessage(content);
    } catch (const std::exception& e) {
        return JobFailure{"MessageFailed", "The message of " + summaryOf(job) + " could not be built: " + e.what()};
    }
}

}  // namespace halvik::server
