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

// A header value as readers should see it: CR, LF, TAB and the Unicode line breaks (NEL, U+2028,
// U+2029) become spaces, so that no value can start a header line of its own; every other
// control character (C0, DEL, C1) is dropped, so that none reaches a reader's terminal or mail
// program raw. The rest of the UTF-8 stays as it is.
std::string headerText(std::string_view value) {
    std::string text;
    text.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        const auto byte = static_cast<unsigned char>(value[i]);
        const auto next = [&](size_t k) { return i + k < value.size() ? static_cast<unsigned char>(value[i + k]) : 0; };
        if (byte == '\r' || byte == '\n' || byte == '\t') {
            text += ' ';
        } else if (byte < 0x20 || byte == 0x7F) {
            continue;
        } else if (byte == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) {  // U+0080 to U+009F
            if (next(1) == 0x85) text += ' ';
            ++i;
        } else if (byte == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) {  // U+2028, U+2029
            text += ' ';
            i += 2;
        } else {
            text += value[i];
        }
    }
    return text;
}

void setHeaders(vmime::messageBuilder& builder, const MailContent& headers) {
    installPlatformHandler();
    builder.setSubject(vmime::text(headerText(headers.subject), vmime::charsets::UTF_8));
    // Raw 8-bit text in the address list is UTF-8 (RFC 6532); generating encodes it per RFC 2047.
    vmime::parsingContext utf8Headers;
    utf8Headers.setInternationalizedEmailSupport(true);
    builder.getRecipients().parse(utf8Headers, headerText(headers.to));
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
