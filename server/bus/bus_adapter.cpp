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

}  // namespace

BusAdapter::BusAdapter(sdbus::IConnection& connection, HalvikAgentServer& server, uid_t owner)
    : server_(server), owner_(owner), object_(sdbus::createObject(connection, objectPath)) {
    object_->registerMethod(interfaceName, "executeScript", "vvv", {"path", "function", "param"}, "b", {"accepted"},
                            [this](sdbus::MethodCall call) {
                                answer(call, [&] {
                                    auto path = argument(call);
                                    auto function = argument(call);
                                    auto param = argument(call);
                                    return server_.executeScript(path, function, param);
                                });
                            });
    object_->registerMethod(interfaceName, "sendMail", "vvv", {"body", "subject", "to"}, "b", {"accepted"},
                            [this](sdbus::MethodCall call) {
                                answer(call, [&] {
                                    auto body = argument(call);
                                    auto subject = argument(call);
                                    auto to = argument(call);
                                    return server_.sendMail(body, subject, to);
                                });
                            });
    object_->registerMethod(interfaceName, "stillBusy", "", {}, "b", {"busy"},
                            [this](sdbus::MethodCall call) { answer(call, [&] { return server_.stillBusy(); }); });
    object_->finishRegistration();
}

BusAdapter::~BusAdapter() = default;

template <class Handler>
void BusAdapter::answer(sdbus::MethodCall& call, Handler&& handler) {
    // An exception that reached the bus library would leave the connection unusable.
    try {
        try {
            if (!callerAllowed(call)) {
                sendError(call, "org.freedesktop.DBus.Error.AccessDenied",
                          "Only user " + std::to_string(owner_) + " may call this server");
                return;
            }
            const bool result = handler();
            if (call.doesntExpectReply()) return;
            auto reply = call.createReply();
            reply << result;
            reply.send();
        } catch (const sdbus::Error& e) {
            sendError(call, e.getName().c_str(), e.getMessage());
        } catch (const ValueFormError& e) {
            sendError(call, "org.freedesktop.DBus.Error.InvalidArgs", e.what());
        } catch (const std::exception& e) {
            sendError(call, "org.freedesktop.DBus.Error.Failed", e.what());
        }
    } catch (const std::exception& e) {
        // Not even an error reply could be sent, for example to a caller that has left the bus
        // (whose user can then not be checked either).
        std::fprintf(stderr, "Failed to answer %s from %s: %s\n", call.getMemberName().c_str(), call.getSender().c_str(),
                     e.what());
    }
}

bool BusAdapter::callerAllowed(const sdbus::MethodCall& call) {
    std::string sender = call.getSender();
    if (auto known = callers_.find(sender); known != callers_.end()) return known->second;
    // The bus daemon vouches for the user behind the sender's connection.
    const bool allowed = call.getCredsUid() == owner_;
    if (callers_.size() >= callerCacheLimit) callers_.clear();
    callers_.emplace(std::move(sender), allowed);
    return allowed;
}

}  // namespace halvik::server
