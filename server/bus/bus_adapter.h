// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Publishes a HalvikAgentServer on a D-Bus connection as object /org/halvik/HalvikAgentServer:
//   interface org.halvik.HalvikAgentServer: executeScript (vvv -> b), sendMail (vvv -> b),
//     stillBusy (-> b); arguments become values as bus_value.h describes, and the null form
//     stands for an absent argument;
//   interface org.halvik.HalvikAgentServer.Status: read-only properties QueuedScripts (u),
//     QueuedMails (u), RunningJobs (as), SpoolFolder (s), LastFailures (as), DeferredMails and
//     FailedMails (bus/mail_lists.h), JobContainment (s);
//   interface org.halvik.HalvikAgentServer.Queue: Flush (-> u, the deferred mails now queued),
//     Retry (t id ->; ...Error.NoSuchFailedMail for an id that names no failed mail).
//
// Failures: a call's value that cannot be read throws ValueFormError (bus/bus_value.h), and a
// caller that may not ask gets an sdbus::Error; the adapter catches both in the method, answers the
// caller with a D-Bus error or false, and serves on. Only the bus connection failing ends the loop.
#pragma once

#include "bus/bus_names.h"
#include "core/halvik_agent_server.h"
#include "loop/background_work.h"

#include <sys/types.h>

#include <sdbus-c++/Message.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace sdbus {
class IConnection;
class IObject;
class IProxy;
}  // namespace sdbus

namespace halvik::server {

class BusAdapter {
public:
    // Registers the object. Only callers whose Unix user is `owner` get through; the others get
    // org.freedesktop.DBus.Error.AccessDenied. Values that have no form get ...InvalidArgs, any
    // other failure ...Failed: nothing a call raises escapes into the bus library.
    // `jobContainment` says how script jobs are held with what they start (JobContainment).
    BusAdapter(sdbus::IConnection& connection, HalvikAgentServer& server, uid_t owner, std::string spoolFolder,
               std::string jobContainment);
    BusAdapter(const BusAdapter&) = delete;
    BusAdapter& operator=(const BusAdapter&) = delete;
    ~BusAdapter();

    // Handles the messages waiting on the connection, at most `limit`. stillBusy, the status and
    // the queue's methods are answered at once. A call that takes a job goes to the intake: its
    // arguments are read from the message (where a big one costs time) and checked on a thread
    // of the intake's, the calls of one sender in the order they came, those of different senders
    // side by side. True when it handled `limit` messages, so that more may be waiting.
    bool serveWaitingCalls(size_t limit);
    // Readable (POLLIN) when the intake has calls ready for takePrepared().
    [[nodiscard]] int intakeReadyFd() const { return intake_.readyFd(); }
    // Hands the calls the intake has made ready to the server: a refusal is answered at once, a
    // job is staged and the server's commit started; its call waits for decided().
    void takePrepared();
    // Answers the call that took the job `id`, once its commit has ended.
    void decided(JobId id, bool accepted);
    // Whether every call taken has been answered.
    [[nodiscard]] bool answeredAll() const;

private:
    // A method that answers its call itself, later.
    struct AnsweredLater {};
    // What a method answers: nothing, a boolean or a count.
    using Result = std::variant<std::monostate, bool, uint32_t, AnsweredLater>;
    // A call that takes a job, between the bus and the intake.
    struct JobCall {
        sdbus::MethodCall call;
        bool script;
    };

    template <class Handler>
    void answer(sdbus::MethodCall& call, Handler&& handler);
    void reply(const sdbus::MethodCall& call, const Result& result);
    void takeJobCall(sdbus::MethodCall& call, bool script);
    // A call the intake has checked: refused at once, or its job staged and the call kept for decided().
    void admitChecked(sdbus::MethodCall& call, CheckedCall&& checked);
    bool callerAllowed(const sdbus::Message& call);
    // Whether the connection `sender` belongs to the owner, by the user `userOf` asks the bus
    // for (remembered per sender); a sender that has left is refused and logged for `member`.
    bool senderAllowed(const std::string& sender, const std::string& member, const std::function<uid_t()>& userOf);
    // The user behind a connection, as the bus daemon says; throws sdbus::Error once it has left.
    uid_t unixUserOf(const std::string& sender);

    sdbus::IConnection& connection_;
    HalvikAgentServer& server_;
    uid_t owner_;
    std::string spoolFolder_;
    std::string jobContainment_;
    // The verdict per unique bus name; the bus never gives a unique name out twice.
    std::unordered_map<std::string, bool> callers_;
    std::vector<JobCall> arrived_;                          // in the message being handled, for the intake
    std::unordered_map<JobId, sdbus::MethodCall> waiting_;  // for their commit
    size_t retrying_ = 0;                                   // Retry calls waiting for the spool
    std::unique_ptr<sdbus::IProxy> busDaemon_;
    std::unique_ptr<sdbus::IObject> object_;
    BackgroundWork intake_{2};
};

}  // namespace halvik::server
