// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "core/door_checks.h"

#include "base/ascii.h"
#include "core/address_list.h"
#include "core/job_summary.h"

#include "halvik/chars/utf8.h"
#include "halvik/unicode/encodings.h"

#include <algorithm>
#include <array>
#include <vector>

namespace halvik::server {
namespace {

// Turns the arguments of a script or mail call into either a Refusal or a Candidate. Both
// CallChecks methods test in a fixed order and return at the first test that fails, so a call with
// several faults is answered for one. A call that passes yields the job record, a queue entry
// still without its final id, and the weight from contentSize, by which the server later picks a
// commit lane. The methods are const and read just the limits and the path function set at
// construction.
constexpr std::array<std::u16string_view, 22> luaReservedWords = {
    u"and", u"break", u"do",  u"else", u"elseif", u"end",    u"false",  u"for",  u"function", u"goto",  u"if",
    u"in",  u"local", u"nil", u"not",  u"or",     u"repeat", u"return", u"then", u"true",     u"until", u"while"};

// Null both for an absent value and for one that is not text, so callers look at the optional
// itself to tell the two apart. The pointer goes into the caller's optional and is good only until
// that is moved from or ends.
const std::u16string* textOf(const std::optional<script::Value>& value) {
    return value ? value->getIf<std::u16string>() : nullptr;
}

std::string describePathKind(PathKind kind) {
    switch (kind) {
        case PathKind::missing: return "nothing";
        case PathKind::regularFile: return "a file";
        case PathKind::folder: return "a folder";
        case PathKind::other: return "neither a file nor a folder (a FIFO, socket or device)";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so that a
    // compiler can warn when PathKind gains one.
    return "something unknown";
}

Refusal noted(const char* operation, std::string why) { return {operation, {"", std::move(why)}, true}; }

}  // namespace

bool isLuaIdentifier(std::u16string_view name) {
    // Emptiness is tested first because front() on an empty view is undefined. "_x1" passes here,
    // "1x" does not.
    if (name.empty() || !(ascii::isLetter(name.front()) || name.front() == u'_')) return false;
    const bool wordCharacters =
        std::all_of(name.begin(), name.end(), [](char16_t c) { return ascii::isLetterOrDigit(c) || c == u'_'; });
    // The comparison minds case, as Lua does: "end" is refused, "End" is a usable name.
    return wordCharacters &&
           std::find(luaReservedWords.begin(), luaReservedWords.end(), name) == luaReservedWords.end();
}

uint64_t contentSize(const script::Value& value) {
    uint64_t size = 0;
    // A work list rather than recursion: values may nest as deep as the bus lets them.
    std::vector<const script::Value*> pending{&value};
    while (!pending.empty()) {
        // Refers to the value itself, not to its slot in `pending`, so it outlives the pop and any
        // reallocation by the pushes below.
        const script::Value& next = *pending.back();
        pending.pop_back();
        if (const auto* text = next.getIf<std::u16string>()) {
            // Counted as UTF-8 although held as UTF-16: "é" is one unit but weighs 2.
            size += utf8Length(*text);
        } else if (const auto* attributed = next.getIf<script::AttributedText>()) {
            size += utf8Length(attributed->string);
        } else if (const auto* url = next.getIf<script::Url>()) {
            size += utf8Length(url->absoluteString);
        } else if (const auto* data = next.getIf<script::Data>()) {
            size += data->size();
        } else if (const auto* array = next.getIf<script::Array>()) {
            for (const script::Value& member : *array) pending.push_back(&member);
        } else if (const auto* set = next.getIf<script::Set>()) {
            for (const script::Value& member : set->members()) pending.push_back(&member);
        } else if (const auto* dictionary = next.getIf<script::Dictionary>()) {
            // Keys weigh as well as members: an entry with the key "ab" and a number as its member
            // adds 2 + 8 = 10.
            for (const auto& [key, member] : dictionary->entries()) {
                pending.push_back(&key);
                pending.push_back(&member);
            }
        } else {
            // Containers add only what they hold, so an empty array weighs 0 while a lone number
            // weighs 8.
            size += 8;
        }
    }
    return size;
}

CallChecks::CallChecks(uint64_t recipients, uint64_t mailBytes,
                       std::function<PathKind(const std::u16string& path)> pathKind)
    : recipients_(recipients), mailBytes_(mailBytes), pathKind_(std::move(pathKind)) {}

// The parameter is tested before the path, so a call lacking both is noted for its parameter. The
// handler name is looked at last, once the path has passed.
CheckedCall CallChecks::script(std::optional<script::Value> path, std::optional<script::Value> function,
                               std::optional<script::Value> param) const {
    constexpr const char* operation = "executeScript";
    if (!param) return noted(operation, "no parameter was given");
    const std::u16string* file = textOf(path);
    if (!file) return noted(operation, path ? "the path is no text" : "no path was given");
    // Runs on the thread that makes the check, so the function given to the constructor must bear
    // several calls at once. The answer is a snapshot: the path may change before the job runs.
    const PathKind kind = pathKind_(*file);
    if (kind == PathKind::missing) return noted(operation, "nothing exists at " + encodeUtf8Replacing(*file));
    if (kind == PathKind::other)
        return Refusal{operation,
                       {"NotARegularFile", encodeUtf8Replacing(*file) + " is " + describePathKind(kind) +
                                               ", not a script file; the job was refused."}};

    // Stays empty for an absent, null or empty handler name, so the job knows just one form of "no
    // handler".
    std::optional<script::Value> name;
    if (function && !function->isNull()) {
        const std::u16string* text = textOf(function);
        if (!text)
            return Refusal{
                operation,
                {"InvalidHandlerName", "The handler name is a " + kindName(*function) + ", not a text; the job for " +
                                           encodeUtf8Replacing(*file) + " was refused."}};
        if (!text->empty()) {
            if (!isLuaIdentifier(*text))
                return Refusal{operation,
                               {"InvalidHandlerName", "\"" + encodeUtf8Replacing(*text) +
                                                          "\" cannot name a Lua function; the job for " +
                                                          encodeUtf8Replacing(*file) + " was refused."}};
            // `text` points into `function` and must not be read after this move.
            name = std::move(function);
        }
    }
    ScriptJob job{*file, std::move(*param), std::move(name)};
    QueuedJob queued;
    queued.summary = summaryOf(job);
    // Measured before the return, because the braces there are evaluated from left to right and
    // the job would already be moved from.
    const uint64_t size = contentSize(job.param);
    return Candidate{std::move(job), std::move(queued), size};
}

// Tests presence, then recipients, then size. The job is built before the last two so that their
// refusals can quote its summary.
CheckedCall CallChecks::mail(std::optional<script::Value> body, std::optional<script::Value> subject,
                             std::optional<script::Value> to) const {
    constexpr const char* operation = "sendMail";
    if (!body || !subject || !to)
        return noted(operation, std::string("no ") +
                                    (!body      ? "body"
                                     : !subject ? "subject"
                                                : "recipient list") +
                                    " was given");
    MailJob job{std::move(*body), std::move(*subject), std::move(*to)};
    // The id 0 only holds the place until the server stages the job.
    QueuedJob queued = queuedMail(0, job, {});
    const std::string& summary = queued.summary;
    // Points into job.to, so it is valid until the job is moved into the Candidate.
    const std::u16string* recipients = job.to.getIf<std::u16string>();
    if (!recipients)
        return Refusal{operation,
                       {"InvalidRecipients",
                        "\"To\" is a " + kindName(job.to) + ", not an address list; " + summary + " was refused."}};
    const AddressListCheck addresses = checkAddressList(encodeUtf8Replacing(*recipients), recipients_);
    // The count tells the two refusals apart: 1201 mailboxes against a limit of 1000 is
    // TooManyRecipients, while a refused list within the limit is InvalidRecipients.
    if (!addresses.accepted())
        return Refusal{operation,
                       {addresses.mailboxes > recipients_ ? "TooManyRecipients" : "InvalidRecipients",
                        addresses.refusal + "; " + summary + " was refused."}};
    const uint64_t size = contentSize(job.body) + contentSize(job.subject) + contentSize(job.to);
    // A mail of exactly mailBytes_ bytes still passes.
    if (size > mailBytes_)
        return Refusal{operation,
                       {"MailTooLarge", "The mail holds " + std::to_string(size) + " bytes, more than the " +
                                            std::to_string(mailBytes_) + " allowed; " + summary + " was refused."}};
    return Candidate{std::move(job), std::move(queued), size};
}

}  // namespace halvik::server
