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

    // Handles the messages waiting on the connection, at most `limit`, then has the server make
    // their jobs durable with one commit and sends the answers of the calls, in the order the
    // calls came. True when it handled `limit` messages, so that more may be waiting.
    bool serveWaitingCalls(size_t limit);

private:
    // What a method answers: nothing, a boolean or a count.
    using Result = std::variant<std::monostate, bool, uint32_t>;
    // A call's answer, sent once the turn's jobs are durable.
    struct Answer {
        sdbus::MethodCall call;
        Result result;
        bool tookJob;  // true only if the turn's commit succeeds
    };

    template <class Handler>
    void answer(sdbus::MethodCall& call, bool takesJob, Handler&& handler);
    bool callerAllowed(const sdbus::Message& call);
    // Whether the connection `sender` belongs to the owner, by the user `userOf` asks the bus
    // for (remembered per sender); a sender that has left is refused and logged for `member`.
    bool senderAllowed(const std::string& sender, const std::string& member, const std::function<uid_t()>& userOf);
    // The user behind a connection, as the bus daemon says; throws sdbus::Error once it has left.
    uid_t unixUserOf(const std::string& sender);
    void sendAnswers(bool committed);

    sdbus::IConnection& connection_;
    HalvikAgentServer& server_;
    uid_t owner_;
    std::string spoolFolder_;
    std::string jobContainment_;
    // The verdict per unique bus name; the bus never gives a unique name out twice.
    std::unordered_map<std::string, bool> callers_;
    std::vector<Answer> answers_;
    std::unique_ptr<sdbus::IProxy> busDaemon_;
    std::unique_ptr<sdbus::IObject> object_;
};

}  // namespace halvik::server
