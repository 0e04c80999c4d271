// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "core/job_summary.h"

#include "base/utf8_sequence.h"
#include "core/log_text.h"

#include "halvik/unicode/encodings.h"

#include <ctime>

namespace halvik::server {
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
    // Reached only by a kind that none of the cases names; without a default, a compiler can warn
    // when an enumerator has no case.
    return "unknown";
}

namespace {

// The text cut to summaryPieceLimit bytes of UTF-8, at a character boundary, with "..." when cut.
std::string piece(std::u16string_view text) {
    // Cutting by UTF-16 units first bounds the encoding work for a huge text; no unit takes less
    // than one byte of UTF-8, so 200 units are enough.
    std::string bytes = encodeUtf8Replacing(text.substr(0, summaryPieceLimit));
    // Both sizes count: of 300 ASCII letters the first 200 encode to exactly 200 bytes, and only
    // text.size() shows that something was cut.
    if (bytes.size() <= summaryPieceLimit && text.size() <= summaryPieceLimit) return bytes;
    // When end equals bytes.size(), the loop reads the string's terminating zero, which stops it.
    // For 100 euro signs of 3 bytes each, end goes from 200 back to 198 and 66 whole signs stay.
    size_t end = std::min(bytes.size(), summaryPieceLimit);
    while (end > 0 && utf8::isContinuation(static_cast<unsigned char>(bytes[end]))) --end;
    bytes.resize(end);
    return bytes + "...";
}

std::string textOrKind(const script::Value& value) {
    const auto* text = value.getIf<std::u16string>();
    return text ? piece(*text) : "(a " + kindName(value) + ")";
}

}  // namespace

std::string jobCount(uint64_t number, const char* kind) {
    return std::to_string(number) + " " + kind + " job" + (number == 1 ? "" : "s");
}

std::string summaryOf(const ScriptJob& job) {
    // A handler name of another kind than text is treated like an absent one, so the summary then
    // names the script alone.
    const auto* name = job.function ? job.function->getIf<std::u16string>() : nullptr;
    if (!name) return "the script " + piece(job.path);
    return "\"" + piece(*name) + "\" of " + piece(job.path);
}

std::string summaryOf(const MailJob& job) {
    return "the mail \"" + textOrKind(job.subject) + "\" to " + textOrKind(job.to);
}

MailHeadline headlineOf(const MailJob& job) { return {textOrKind(job.subject), textOrKind(job.to)}; }

std::string wallTimeText(WallTime time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    char text[32];
    // The order matters: strftime may read `local` only once localtime_r has filled it. Either can
    // fail for a year far out of range, and the plain count of seconds then stands in.
    if (!::localtime_r(&seconds, &local) || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0)
        return std::to_string(seconds) + " s after 1970";
    return text;
}

QueuedJob queuedMail(JobId id, const MailJob& job, const DeliveryState& delivery) {
    const MailHeadline headline = headlineOf(job);
    // The headline pieces were cut before logText sees them, so escapes can make them longer
    // again: a line feed becomes two characters.
    return {id, summaryOf(job), logText(headline.subject), logText(headline.recipients), delivery};
}

}  // namespace halvik::server
