#include "mail_message.h"

#include <vmime/platforms/posix/posixHandler.hpp>
#include <vmime/vmime.hpp>

#include <mutex>

namespace halvik::server {
namespace {

void installPlatformHandler() {
    // vmime needs a platform handler for the Date header and the MIME boundaries.
    static std::once_flag once;
    std::call_once(once, [] { vmime::platform::setHandler<vmime::platforms::posix::posixHandler>(); });
}

// A header value on one line: CR and LF would let outside input start a header of its own.
std::string oneLine(std::string_view value) {
    std::string line(value);
    for (char& c : line)
        if (c == '\r' || c == '\n') c = ' ';
    return line;
}

void setHeaders(vmime::messageBuilder& builder, const MailHeaders& headers) {
    installPlatformHandler();
    builder.setSubject(vmime::text(oneLine(headers.subject), vmime::charsets::UTF_8));
    // Raw 8-bit text in the address list is UTF-8 (RFC 6532); generating encodes it per RFC 2047.
    vmime::parsingContext utf8Headers;
    utf8Headers.setInternationalizedEmailSupport(true);
    builder.getRecipients().parse(utf8Headers, oneLine(headers.to));
}

std::shared_ptr<vmime::stringContentHandler> content(std::string_view text) {
    return vmime::make_shared<vmime::stringContentHandler>(std::string(text));
}

}  // namespace

std::string plainTextMessage(std::string_view body, const MailHeaders& headers) {
    vmime::messageBuilder builder;
    setHeaders(builder, headers);
    builder.getTextPart()->setCharset(vmime::charsets::UTF_8);
    builder.getTextPart()->setText(content(body));
    return builder.construct()->generate();
}

std::string alternativeMessage(std::string_view plainBody, std::string_view htmlBody, const MailHeaders& headers) {
    vmime::messageBuilder builder;
    setHeaders(builder, headers);
    builder.constructTextPart(vmime::mediaType(vmime::mediaTypes::TEXT, vmime::mediaTypes::TEXT_HTML));
    auto part = vmime::dynamicCast<vmime::htmlTextPart>(builder.getTextPart());
    part->setCharset(vmime::charsets::UTF_8);
    part->setText(content(htmlBody));
    part->setPlainText(content(plainBody));
    return builder.construct()->generate();
}

}  // namespace halvik::server
