// Publishes a HalvikAgentServer on a D-Bus connection as object /org/halvik/HalvikAgentServer,
// interface org.halvik.HalvikAgentServer: executeScript (vvv -> b), sendMail (vvv -> b),
// stillBusy (-> b). Arguments become values as bus_value.h describes; the null form stands for
// an absent argument.
#pragma once

#include "bus/bus_names.h"
#include "core/halvik_agent_server.h"

#include <sys/types.h>

#include <memory>
#include <string>
#include <unordered_map>

namespace sdbus {
class IConnection;
class IObject;
class MethodCall;
}  // namespace sdbus

namespace halvik::server {

class BusAdapter {
public:
    // Registers the object; calls are answered while the connection is served. Only callers
    // whose Unix user is `owner` get through; the others get org.freedesktop.DBus.Error.AccessDenied.
    // Values that have no form get ...InvalidArgs, any other failure ...Failed: nothing a call
    // raises escapes into the bus library.
    BusAdapter(sdbus::IConnection& connection, HalvikAgentServer& server, uid_t owner);
    BusAdapter(const BusAdapter&) = delete;
    BusAdapter& operator=(const BusAdapter&) = delete;
    ~BusAdapter();

private:
    template <class Handler>
    void answer(sdbus::MethodCall& call, Handler&& handler);
    bool callerAllowed(const sdbus::MethodCall& call);

    HalvikAgentServer& server_;
    uid_t owner_;
    // The verdict per unique bus name; the bus never gives a unique name out twice.
    std::unordered_map<std::string, bool> callers_;
    std::unique_ptr<sdbus::IObject> object_;
};

}  // namespace halvik::server
