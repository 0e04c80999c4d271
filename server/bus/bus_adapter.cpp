#include "bus/bus_adapter.h"

#include "bus/bus_value.h"

#include <sdbus-c++/sdbus-c++.h>

#include <cstdio>

namespace halvik::server {
namespace {

// Beyond this many remembered callers the cache starts again, so it cannot grow without bound.
constexpr size_t callerCacheLimit = 1024;

// The next variant argument; the null form is an absent argument.
std::optional<script::Value> argument(sdbus::MethodCall& call) {
    script::Value value = readBusValue(call);
    if (value.isNull()) return std::nullopt;
    return value;
}

void sendError(const sdbus::MethodCall& call, const char* name, const std::string& message) {
    call.createErrorReply(sdbus::Error(name, message)).send();
}

std::vector<std::string> runningJobsOf(const HalvikAgentServer& server) {
    std::vector<std::string> running;
    for (const auto* job : {&server.runningScript(), &server.runningMail()})
        if (*job) running.push_back((*job)->summary);
    return running;
}

}  // namespace

BusAdapter::BusAdapter(sdbus::IConnection& connection, HalvikAgentServer& server, uid_t owner, std::string spoolFolder,
                       std::string jobContainment)
    : connection_(connection),
      server_(server),
      owner_(owner),
      spoolFolder_(std::move(spoolFolder)),
      jobContainment_(std::move(jobContainment)),
      object_(sdbus::createObject(connection, objectPath)) {
    object_->registerMethod(interfaceName, "executeScript", "vvv", {"path", "function", "param"}, "b", {"accepted"},
                            [this](sdbus::MethodCall call) {
                                answer(call, true, [&] {
                                    auto path = argument(call);
                                    auto function = argument(call);
                                    auto param = argument(call);
                                    return server_.executeScript(path, function, param);
                                });
                            });
    object_->registerMethod(interfaceName, "sendMail", "vvv", {"body", "subject", "to"}, "b", {"accepted"},
                            [this](sdbus::MethodCall call) {
                                answer(call, true, [&] {
                                    auto body = argument(call);
                                    auto subject = argument(call);
                                    auto to = argument(call);
                                    return server_.sendMail(body, subject, to);
                                });
                            });
    object_->registerMethod(interfaceName, "stillBusy", "", {}, "b", {"busy"}, [this](sdbus::MethodCall call) {
        answer(call, false, [&] { return server_.stillBusy(); });
    });

    // The status: what a person asks when they wonder what the server is doing. It is read when
    // wanted; nothing announces its changes.
    sdbus::Flags noChangeSignals;
    noChangeSignals.set(sdbus::Flags::EMITS_NO_SIGNAL);
    propertyCalls_ = connection.addMatch(
        std::string("type='method_call',interface='org.freedesktop.DBus.Properties',path='") + objectPath + "'",
        [this](sdbus::Message& call) { propertyCallerAllowed_ = callerAllowed(call); });
    auto property = [this, noChangeSignals](const char* name, const char* signature, auto value) {
        object_->registerProperty(
            statusInterfaceName, name, signature,
            [this, value](sdbus::PropertyGetReply& reply) {
                if (!propertyCallerAllowed_)
                    throw sdbus::Error("org.freedesktop.DBus.Error.AccessDenied",
                                       "Only user " + std::to_string(owner_) + " may read the status of this server");
                reply << value();
            },
            noChangeSignals);
    };
    property("QueuedScripts", "u", [this] { return static_cast<uint32_t>(server_.scripts2Execute().size()); });
    property("QueuedMails", "u", [this] { return static_cast<uint32_t>(server_.mails2Send().size()); });
    property("RunningJobs", "as", [this] { return runningJobsOf(server_); });
    property("SpoolFolder", "s", [this] { return spoolFolder_; });
    property("JobContainment", "s", [this] { return jobContainment_; });
    property("LastFailures", "as",
             [this] { return std::vector<std::string>(server_.lastFailures().begin(), server_.lastFailures().end()); });
    object_->finishRegistration();
}

BusAdapter::~BusAdapter() = default;

bool BusAdapter::serveWaitingCalls(size_t limit) {
    size_t handled = 0;
    while (handled < limit && connection_.processPendingRequest()) ++handled;
    if (!answers_.empty()) sendAnswers(server_.commitAccepted());
    return handled == limit;
}

void BusAdapter::sendAnswers(bool committed) {
    for (Answer& answer : answers_) {
        try {
            auto reply = answer.call.createReply();
            reply << (answer.result && (!answer.tookJob || committed));
            reply.send();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Failed to answer %s from %s: %s\n", answer.call.getMemberName().c_str(),
                         answer.call.getSender().c_str(), e.what());
        }
    }
    answers_.clear();
}

template <class Handler>
void BusAdapter::answer(sdbus::MethodCall& call, bool takesJob, Handler&& handler) {
    // An exception that reached the bus library would leave the connection unusable.
    try {
        try {
            if (!callerAllowed(call)) {
                sendError(call, "org.freedesktop.DBus.Error.AccessDenied",
                          "Only user " + std::to_string(owner_) + " may call this server");
                return;
            }
            const bool result = handler();
            // A call sent without waiting for its answer still takes its job; it gets no answer.
            if (!call.doesntExpectReply()) answers_.push_back({call, result, takesJob && result});
        } catch (const sdbus::Error& e) {
            sendError(call, e.getName().c_str(), e.getMessage());
        } catch (const ValueFormError& e) {
            sendError(call, "org.freedesktop.DBus.Error.InvalidArgs", e.what());
        } catch (const std::exception& e) {
            sendError(call, "org.freedesktop.DBus.Error.Failed", e.what());
        }
    } catch (const std::exception& e) {
        // Not even an error reply could be sent.
        std::fprintf(stderr, "Failed to answer %s from %s: %s\n", call.getMemberName().c_str(),
                     call.getSender().c_str(), e.what());
    }
}

bool BusAdapter::callerAllowed(const sdbus::Message& call) {
    std::string sender = call.getSender();
    if (auto known = callers_.find(sender); known != callers_.end()) return known->second;
    bool allowed = false;
    try {
        // The bus daemon vouches for the user behind the sender's connection.
        allowed = call.getCredsUid() == owner_;
    } catch (const sdbus::Error& e) {
        // The caller left before the bus could say who it was (it sent the call without waiting
        // for the answer): there is no telling whether it may call.
        server_.logFailure(
            call.getMemberName().c_str(),
            {"CallerUnknown", "The caller " + sender + " left the bus before its user could be checked (" +
                                  e.getMessage() + "); the call was refused. Wait for the answer of " +
                                  "each call, so that the caller is still there to be checked."});
        return false;
    }
    if (callers_.size() >= callerCacheLimit) callers_.clear();
    callers_.emplace(std::move(sender), allowed);
    return allowed;
}

}  // namespace halvik::server
