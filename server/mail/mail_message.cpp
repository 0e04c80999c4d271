// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "mail/mail_message.h"

#include <vmime/platforms/posix/posixHandler.hpp>
#include <vmime/vmime.hpp>

#include <mutex>
#include <string_view>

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

void setHeaders(vmime::messageBuilder& builder, const MailContent& headers) {
    installPlatformHandler();
    builder.setSubject(vmime::text(oneLine(headers.subject), vmime::charsets::UTF_8));
    // Raw 8-bit text in the address list is UTF-8 (RFC 6532); generating encodes it per RFC 2047.
    vmime::parsingContext utf8Headers;
    utf8Headers.setInternationalizedEmailSupport(true);
    builder.getRecipients().parse(utf8Headers, oneLine(headers.to));
}

std::shared_ptr<vmime::stringContentHandler> textContent(const std::string& text) {
    return vmime::make_shared<vmime::stringContentHandler>(text);
}

}  // namespace

std::string composeMessage(const MailContent& content) {
    vmime::messageBuilder builder;
    setHeaders(builder, content);
    if (!content.htmlBody) {
        builder.getTextPart()->setCharset(vmime::charsets::UTF_8);
        builder.getTextPart()->setText(textContent(content.plainBody));
        return builder.construct()->generate();
    }
    builder.constructTextPart(vmime::mediaType(vmime::mediaTypes::TEXT, vmime::mediaTypes::TEXT_HTML));
    auto part = vmime::dynamicCast<vmime::htmlTextPart>(builder.getTextPart());
    part->setCharset(vmime::charsets::UTF_8);
    part->setText(textContent(*content.htmlBody));
    part->setPlainText(textContent(content.plainBody));
    return builder.construct()->generate();
}

}  // namespace halvik::server
