#include "mail/mail_job.h"

#include "mail/attributed_html.h"

#include "halvik/unicode/encodings.h"

namespace halvik::server {
namespace {

std::string kindName(const script::Value& value) {
    switch (value.kind()) {
    case script::Value::Kind::null: return "null";
    case script::Value::Kind::boolean: return "boolean";
    case script::Value::Kind::integer:
    case script::Value::Kind::unsignedInteger:
    case script::Value::Kind::real: return "number";
    case script::Value::Kind::text: return "text";
    case script::Value::Kind::attributedText: return "attributed text";
    case script::Value::Kind::date: return "date";
    case script::Value::Kind::url: return "URL";
    case script::Value::Kind::data: return "data";
    case script::Value::Kind::array: return "array";
    case script::Value::Kind::set: return "set";
    case script::Value::Kind::dictionary: return "dictionary";
    case script::Value::Kind::descriptor: return "descriptor";
    }
    return "unknown";
}

std::string textOrKind(const script::Value& value) {
    const auto* text = value.getIf<std::u16string>();
    return text ? encodeUtf8Replacing(*text) : "(a " + kindName(value) + ")";
}

}  // namespace

std::string describeMail(const MailJob& job) {
    return "the mail \"" + textOrKind(job.subject) + "\" to " + textOrKind(job.to);
}

std::optional<JobFailure> sendMailJob(const MailJob& job,
                                      const std::function<std::string(const MailContent& content)>& compose,
                                      const std::function<DeliveryOutcome(const std::string& message)>& deliver) {
    const auto* attributed = job.body.getIf<script::AttributedText>();
    const auto* text = job.body.getIf<std::u16string>();
    if (!attributed && !text)
        return JobFailure{"UnsupportedBody",
                          "A body of kind " + kindName(job.body) + " cannot be sent; " + describeMail(job) + " was dropped."};
    const auto* subject = job.subject.getIf<std::u16string>();
    const auto* to = job.to.getIf<std::u16string>();
    if (!subject || !to)
        return JobFailure{"InvalidHeader", "Subject and To must be texts; " + describeMail(job) + " was dropped."};

    MailContent content{encodeUtf8Replacing(*subject), encodeUtf8Replacing(*to),
                        encodeUtf8Replacing(attributed ? attributed->string : *text), std::nullopt};
    if (attributed) content.htmlBody = htmlOf(*attributed);
    DeliveryOutcome outcome = deliver(compose(content));
    if (outcome.succeeded()) return std::nullopt;
    while (!outcome.output.empty() && (outcome.output.back() == '\n' || outcome.output.back() == '\r'))
        outcome.output.pop_back();
    return JobFailure{"DeliveryFailed", "sendmail exited with status " + std::to_string(outcome.exitStatus) +
                                            " delivering " + describeMail(job) + ": " + outcome.output};
}

}  // namespace halvik::server
