// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "bus/bus_adapter.h"

#include "bus/bus_value.h"
#include "bus/mail_lists.h"

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <cstdio>

namespace halvik::server {
namespace {

// Beyond this many remembered callers the cache starts again, so it cannot grow without bound.
constexpr size_t callerCacheLimit = 1024;

// The next variant argument; the null form is an absent argument.
std::optional<script::Value> argument(sdbus::MethodCall& call) {
    // The read consumes the variant before the null check, so an absent argument still moves the
    // message on to the next one and the later arguments keep their positions.
    script::Value value = readBusValue(call);
    if (value.isNull()) return std::nullopt;
    return value;
}

// Lets a failure to create or send the reply throw, so it belongs inside a try block that ends in
// unanswered(). Code without such a block uses answerWithError() instead.
void sendError(const sdbus::MethodCall& call, const char* name, const std::string& message) {
    call.createErrorReply(sdbus::Error(name, message)).send();
}

// Not even an error reply could be sent.
void unanswered(const sdbus::MethodCall& call, const std::exception& e) {
    std::fprintf(stderr, "Failed to answer %s from %s: %s\n", call.getMemberName().c_str(), call.getSender().c_str(),
                 e.what());
}

void answerWithError(const sdbus::MethodCall& call, const char* name, const std::string& message) {
    try {
        sendError(call, name, message);
    } catch (const std::exception& e) {
        unanswered(call, e);
    }
}

// A job call as the intake leaves it: checked, or an error to answer it with.
struct BusFailure {
    std::string name, message;
};
using PreparedCall = std::variant<CheckedCall, BusFailure>;

// Reads a job call's arguments and checks them; on an intake thread.
PreparedCall prepare(sdbus::MethodCall& call, bool script, const CallChecks& checks) {
    // Failures become a BusFailure value here because the answer is sent later, by the function
    // that serveWaitingCalls() builds around this result. sdbus::Error derives from
    // std::exception, so its handler must stand before the general one, or the error would lose
    // its own D-Bus name and go out as Failed.
    try {
        // Three statements fix the order of the reads. C++ leaves the order in which function
        // arguments are evaluated open, so reading inside the call to the check could hand the
        // third variant over as the first.
        auto first = argument(call);
        auto second = argument(call);
        auto third = argument(call);
        return script ? checks.script(std::move(first), std::move(second), std::move(third))
                      : checks.mail(std::move(first), std::move(second), std::move(third));
    } catch (const sdbus::Error& e) {
        return BusFailure{e.getName(), e.getMessage()};
    } catch (const ValueFormError& e) {
        return BusFailure{"org.freedesktop.DBus.Error.InvalidArgs", e.what()};
    } catch (const std::exception& e) {
        return BusFailure{"org.freedesktop.DBus.Error.Failed", e.what()};
    }
}

std::vector<std::string> runningJobsOf(const HalvikAgentServer& server) {
    std::vector<std::string> running;
    // The loop goes over pointers to the two job slots, and an empty slot is skipped. The list
    // therefore has zero to two summaries, the script's before the mail's.
    for (const auto* job : {&server.runningScript(), &server.runningMail()})
        if (*job) running.push_back((*job)->summary);
    return running;
}

int64_t secondsSince1970(WallTime time) {
    // Floor rounds towards the past also for times before 1970: 1.9 s gives 1 and -0.5 s gives -1,
    // where a plain duration cast would give 0.
    return std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
}

// Pairs the full number of mails with at most mailListLimit entries, taken in the map's key order.
// With three mails more than the limit, the count is the limit plus three while the list stops at
// the limit, so a reader can tell that it was cut.
template <class Entry, class MakeEntry>
MailList<Entry> mailList(const std::map<JobId, QueuedJob>& mails, MakeEntry makeEntry) {
    std::vector<Entry> entries;
    entries.reserve(std::min(mails.size(), mailListLimit));
    for (const auto& [id, mail] : mails) {
        if (entries.size() == mailListLimit) break;
        entries.push_back(makeEntry(mail));
    }
    return {static_cast<uint32_t>(mails.size()), std::move(entries)};
}

MailList<DeferredMailEntry> deferredMailsOf(const HalvikAgentServer& server) {
    return mailList<DeferredMailEntry>(server.deferredMails(), [](const QueuedJob& mail) {
        return DeferredMailEntry{mail.id,
                                 mail.subject,
                                 mail.recipients,
                                 mail.delivery.attempts,
                                 secondsSince1970(mail.delivery.nextTry),
                                 mail.delivery.lastReason};
    });
}

MailList<FailedMailEntry> failedMailsOf(const HalvikAgentServer& server) {
    return mailList<FailedMailEntry>(server.failedMails(), [](const QueuedJob& mail) {
        // The entry is filled by position, and the order differs from the deferred one: here the
        // time comes before the number of attempts, there after it.
        return FailedMailEntry{mail.id,
                               mail.subject,
                               mail.recipients,
                               secondsSince1970(mail.delivery.failedAt),
                               mail.delivery.attempts,
                               mail.delivery.lastReason};
    });
}

}  // namespace

BusAdapter::BusAdapter(sdbus::IConnection& connection, HalvikAgentServer& server, uid_t owner, std::string spoolFolder,
                       std::string jobContainment)
    : connection_(connection),
      server_(server),
      owner_(owner),
      spoolFolder_(std::move(spoolFolder)),
      jobContainment_(std::move(jobContainment)),
      busDaemon_(sdbus::createProxy(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus")),
      object_(sdbus::createObject(connection, objectPath)) {
    // The handlers registered from here on capture this, so the adapter has to stay at its address
    // while object_ exists. This one returns without a reply; the boolean is sent later, by
    // admitChecked() or decided().
    object_->registerMethod(interfaceName, "executeScript", "vvv", {"path", "function", "param"}, "b", {"accepted"},
                            [this](sdbus::MethodCall call) { takeJobCall(call, true); });
    object_->registerMethod(interfaceName, "sendMail", "vvv", {"body", "subject", "to"}, "b", {"accepted"},
                            [this](sdbus::MethodCall call) { takeJobCall(call, false); });
    object_->registerMethod(interfaceName, "stillBusy", "", {}, "b", {"busy"},
                            [this](sdbus::MethodCall call) { answer(call, [&] { return server_.stillBusy(); }); });

    // The status: what a person asks when they wonder what the server is doing. It is read when
    // wanted; nothing announces its changes. A getter is not given the call, but its reply goes to
    // the caller.
    sdbus::Flags noChangeSignals;
    noChangeSignals.set(sdbus::Flags::EMITS_NO_SIGNAL);
    // Each property keeps its own copy of `value` and calls it on every read, after the check of
    // the reader, so a refused reader costs no building of lists.
    auto property = [this, noChangeSignals](const char* name, const char* signature, auto value) {
        object_->registerProperty(
            statusInterfaceName, name, signature,
            [this, value](sdbus::PropertyGetReply& reply) {
                // The reply carries no credentials to ask for, so the user is looked up by bus
                // name. The lookup sits in a lambda because senderAllowed() needs it only for a
                // name it does not remember.
                const std::string reader = reply.getDestination();
                if (!senderAllowed(reader, "Get", [&] { return unixUserOf(reader); }))
                    throw sdbus::Error("org.freedesktop.DBus.Error.AccessDenied",
                                       "Only user " + std::to_string(owner_) + " may read the status of this server");
                reply << value();
            },
            noChangeSignals);
    };
    // The cast gives the value the type that signature "u" announces; a 64-bit size_t would be
    // written as another D-Bus type.
    property("QueuedScripts", "u", [this] { return static_cast<uint32_t>(server_.scripts2Execute().size()); });
    property("QueuedMails", "u", [this] { return static_cast<uint32_t>(server_.mails2Send().size()); });
    property("RunningJobs", "as", [this] { return runningJobsOf(server_); });
    property("SpoolFolder", "s", [this] { return spoolFolder_; });
    property("JobContainment", "s", [this] { return jobContainment_; });
    property("LastFailures", "as",
             [this] { return std::vector<std::string>(server_.lastFailures().begin(), server_.lastFailures().end()); });
    property("DeferredMails", deferredMailsSignature, [this] { return deferredMailsOf(server_); });
    property("FailedMails", failedMailsSignature, [this] { return failedMailsOf(server_); });

    object_->registerMethod(queueInterfaceName, "Flush", "", {}, "u", {"flushed"},
                            [this](sdbus::MethodCall call) { answer(call, [&] { return server_.flush(); }); });
    object_->registerMethod(queueInterfaceName, "Retry", "t", {"id"}, "", {}, [this](sdbus::MethodCall call) {
        answer(call, [&]() -> Result {
            uint64_t id = 0;
            // Read before the counter goes up: if the message yields no id, the exception goes to
            // answer(), which sends the error, and retrying_ stays as it was.
            call >> id;
            // Answered once the mail's files have moved, away from this thread.
            ++retrying_;
            // The callback holds its own copy of the call, since the handler's parameter is gone
            // once the handler returns. The counter was raised beforehand, so even a callback run
            // at once finds at least 1 to take away and the unsigned count cannot wrap.
            server_.retryFailed(id, [this, call](HalvikAgentServer::RetryResult result, const std::string& error) {
                --retrying_;
                // Checked after the decrement, so that a call without an answer also stops
                // counting in answeredAll().
                if (call.doesntExpectReply()) return;
                switch (result) {
                    case HalvikAgentServer::RetryResult::queued: reply(call, std::monostate{}); break;
                    case HalvikAgentServer::RetryResult::unknown:
                        answerWithError(call, noSuchFailedMailError, error);
                        break;
                    case HalvikAgentServer::RetryResult::spoolFailed:
                        answerWithError(call, "org.freedesktop.DBus.Error.Failed", error);
                        break;
                }
            });
            // Makes reply() send nothing now; any other result would answer the caller before the
            // outcome is known.
            return AnsweredLater{};
        });
    });
    // Comes last, because it publishes the methods and properties registered above.
    object_->finishRegistration();
}

BusAdapter::~BusAdapter() = default;

bool BusAdapter::serveWaitingCalls(size_t limit) {
    size_t handled = 0;
    // The limit is tested first, so no message is taken beyond it. With a limit of 10 and 3
    // messages waiting the result is false; with exactly 10 it is true although none is left, and
    // the next round finds that out.
    while (handled < limit && connection_.processPendingRequest()) {
        ++handled;
        // Handed over once the bus library is done with the message, so that no two threads
        // touch it at once.
        for (JobCall& arrived : arrived_) {
            // Copied out before the call is moved into the lambda; within one call expression the
            // move could happen first.
            const std::string sender = arrived.call.getSender();
            // Work in two steps: the outer function reads and checks on an intake thread, and the
            // function it returns does what touches server_ and waiting_, when takePrepared()
            // finishes the work. std::function demands a copyable target, so CheckedCall has to
            // stay copyable although it is moved here.
            intake_.post(sender, [this, call = std::move(arrived.call), script = arrived.script]() mutable {
                PreparedCall prepared = prepare(call, script, server_.checks());
                return std::function<void()>([this, call = std::move(call), prepared = std::move(prepared)]() mutable {
                    if (const auto* failure = std::get_if<BusFailure>(&prepared))
                        answerWithError(call, failure->name.c_str(), failure->message);
                    else admitChecked(call, std::move(std::get<CheckedCall>(prepared)));
                });
            });
        }
        arrived_.clear();
    }
    return handled == limit;
}

void BusAdapter::admitChecked(sdbus::MethodCall& call, CheckedCall&& checked) {
    const std::optional<JobId> id = server_.admit(std::move(checked));
    // A call sent without waiting for its answer still takes its job; it gets no answer.
    if (call.doesntExpectReply()) return;
    // The call is stored before takePrepared() starts the commit, so decided() finds it under its
    // id.
    if (id) waiting_.emplace(*id, std::move(call));
    else reply(call, false);
}

void BusAdapter::takePrepared() {
    // Finishing comes first, so that the jobs it admits are staged when the commit starts: three
    // calls made ready together lead to one commitAccepted().
    intake_.finish();
    server_.commitAccepted();
}

void BusAdapter::decided(JobId id, bool accepted) {
    const auto waiting = waiting_.find(id);
    // No entry is a normal case: the job came from a call that wanted no answer.
    if (waiting == waiting_.end()) return;
    reply(waiting->second, accepted);
    waiting_.erase(waiting);
}

bool BusAdapter::answeredAll() const {
    // A job call passes through arrived_, the intake and waiting_ in turn, and a Retry is counted
    // in retrying_. Leaving one out would report calls as answered while they are still in that
    // stage.
    return arrived_.empty() && waiting_.empty() && retrying_ == 0 && intake_.unfinished() == 0;
}

void BusAdapter::reply(const sdbus::MethodCall& call, const Result& result) {
    if (std::holds_alternative<AnsweredLater>(result)) return;
    try {
        auto reply = call.createReply();
        // get_if yields a pointer, so the test asks which type is held and a false is still
        // written. An empty result matches neither branch and sends a reply without values.
        if (const auto* accepted = std::get_if<bool>(&result)) reply << *accepted;
        else if (const auto* count = std::get_if<uint32_t>(&result)) reply << *count;
        reply.send();
    } catch (const std::exception& e) {
        unanswered(call, e);
    }
}

void BusAdapter::takeJobCall(sdbus::MethodCall& call, bool script) {
    // An exception that reached the bus library would leave the connection unusable.
    try {
        if (callerAllowed(call)) arrived_.push_back({std::move(call), script});
        else
            sendError(call, "org.freedesktop.DBus.Error.AccessDenied",
                      "Only user " + std::to_string(owner_) + " may call this server");
    } catch (const std::exception& e) {
        unanswered(call, e);
    }
}

template <class Handler>
void BusAdapter::answer(sdbus::MethodCall& call, Handler&& handler) {
    // An exception that reached the bus library would leave the connection unusable.
    try {
        // The inner try turns a failure of the handler into an error reply. Its handlers do not
        // cover each other, so a reply that fails to go out from one of them is caught by the
        // outer try.
        try {
            if (!callerAllowed(call)) {
                sendError(call, "org.freedesktop.DBus.Error.AccessDenied",
                          "Only user " + std::to_string(owner_) + " may call this server");
                return;
            }
            const Result result = handler();
            if (!call.doesntExpectReply()) reply(call, result);
        } catch (const sdbus::Error& e) {
            sendError(call, e.getName().c_str(), e.getMessage());
        } catch (const ValueFormError& e) {
            sendError(call, "org.freedesktop.DBus.Error.InvalidArgs", e.what());
        } catch (const std::exception& e) {
            sendError(call, "org.freedesktop.DBus.Error.Failed", e.what());
        }
    } catch (const std::exception& e) {
        unanswered(call, e);
    }
}

bool BusAdapter::callerAllowed(const sdbus::Message& call) {
    return senderAllowed(call.getSender(), call.getMemberName(), [&] { return call.getCredsUid(); });
}

bool BusAdapter::senderAllowed(const std::string& sender, const std::string& member,
                               const std::function<uid_t()>& userOf) {
    // A remembered refusal counts as much as a remembered permission: neither asks the bus again.
    if (auto known = callers_.find(sender); known != callers_.end()) return known->second;
    bool allowed = false;
    try {
        // The bus daemon vouches for the user behind the sender's connection.
        allowed = userOf() == owner_;
    } catch (const sdbus::Error& e) {
        // The caller left before the bus could say who it was (it sent the call without waiting
        // for the answer): there is no telling whether it may call.
        server_.logFailure(
            member.c_str(),
            {"CallerUnknown", "The caller " + sender + " left the bus before its user could be checked (" +
                                  e.getMessage() + "); the call was refused. Wait for the answer of " +
                                  "each call, so that the caller is still there to be checked."});
        // Returns without remembering a verdict, since none was reached; a later call under this
        // name is checked afresh.
        return false;
    }
    // Emptying the cache costs only new lookups. When 1024 senders are remembered, the next new
    // one clears them all and is then the single entry.
    if (callers_.size() >= callerCacheLimit) callers_.clear();
    callers_.emplace(sender, allowed);
    return allowed;
}

uid_t BusAdapter::unixUserOf(const std::string& sender) {
    uint32_t user = 0;
    // Waits for the daemon's answer, so the calling thread stands still meanwhile; the cache in
    // senderAllowed() keeps this to one successful lookup per remembered reader.
    busDaemon_->callMethod("GetConnectionUnixUser")
        .onInterface("org.freedesktop.DBus")
        .withArguments(sender)
        .storeResultsTo(user);
    return user;
}

}  // namespace halvik::server
