// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "bus/network_watch.h"

#include <sdbus-c++/sdbus-c++.h>

#include <map>
#include <string>

namespace halvik::server {
namespace {

constexpr const char* networkManager = "org.freedesktop.NetworkManager";
constexpr const char* networkManagerPath = "/org/freedesktop/NetworkManager";
constexpr uint32_t connectivityFull = 4;       // NM_CONNECTIVITY_FULL
constexpr uint32_t stateConnectedGlobal = 70;  // NM_STATE_CONNECTED_GLOBAL
// A turn handles at most this many messages, so that a chatty bus cannot hold the loop.
constexpr int messagesPerTurn = 64;

// Only NetworkManager's own signals: the bus daemon matches the sender against the name's owner.
std::string signalRule(const char* interface, const char* member) {
    return std::string("type='signal',sender='") + networkManager + "',path='" + networkManagerPath + "',interface='" +
           interface + "',member='" + member + "'";
}

}  // namespace

// Both matches are added before the current values are asked for, so that a change in between is
// not lost. The calls are asynchronous: replies and signals are handled when the owner runs
// process(). connection_ must be initialised first, as the proxies are created on it.
NetworkWatch::NetworkWatch(std::function<void()> online)
    : online_(std::move(online)),
      connection_(sdbus::createSystemBusConnection()),
      busDaemon_(sdbus::createProxy(*connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus")),
      networkManager_(sdbus::createProxy(*connection_, networkManager, networkManagerPath)) {
    // One object can announce changes for several interfaces; arg0, the signal's first argument,
    // names the interface whose properties changed.
    propertiesChanged_ = connection_->addMatch(
        signalRule("org.freedesktop.DBus.Properties", "PropertiesChanged") + ",arg0='" + networkManager + "'",
        [this](sdbus::Message& signal) {
            std::string interface;
            std::map<std::string, sdbus::Variant> changed;
            try {
                signal >> interface >> changed;
            } catch (const sdbus::Error&) {
                return;  // not the signal's arguments
            }
            const auto connectivity = changed.find("Connectivity");
            // The signal lists only some properties, so Connectivity may be absent. Its type is
            // tested first because get would throw for another one.
            if (connectivity != changed.end() && connectivity->second.containsValueOfType<uint32_t>())
                connectivityIs(connectivity->second.get<uint32_t>(), true);
        });
    stateChanged_ = connection_->addMatch(signalRule(networkManager, "StateChanged"), [this](sdbus::Message& signal) {
        uint32_t state = 0;
        try {
            signal >> state;
        } catch (const sdbus::Error&) {
            return;
        }
        stateIs(state, true);
    });
    // Asking NetworkManager itself would start it where it is installed but not running.
    auto hasOwner = busDaemon_->createMethodCall("org.freedesktop.DBus", "NameHasOwner");
    hasOwner << std::string(networkManager);
    busDaemon_->callMethod(hasOwner, [this](sdbus::MethodReply& reply, const sdbus::Error* error) {
        bool running = false;
        try {
            if (!error) reply >> running;
        } catch (const sdbus::Error&) {
        }
        // An error and an unreadable reply both leave `running` false, so nothing is asked of
        // NetworkManager then.
        if (!running) return;
        readProperty("Connectivity", &NetworkWatch::connectivityIs);
        readProperty("State", &NetworkWatch::stateIs);
    });
}

// Defined here, where IProxy is a complete type: the header only declares it, and unique_ptr needs
// the full type to delete it.
NetworkWatch::~NetworkWatch() = default;

// Asks for one property and hands the answer to `take` with fromSignal false. A failed call leaves
// the stored value as it was.
void NetworkWatch::readProperty(const char* name, void (NetworkWatch::*take)(uint32_t, bool)) {
    auto get = networkManager_->createMethodCall("org.freedesktop.DBus.Properties", "Get");
    get << std::string(networkManager) << std::string(name);
    networkManager_->callMethod(get, [this, take](sdbus::MethodReply& reply, const sdbus::Error* error) {
        sdbus::Variant value;
        try {
            if (error) return;
            reply >> value;
        } catch (const sdbus::Error&) {
            return;
        }
        if (value.containsValueOfType<uint32_t>()) (this->*take)(value.get<uint32_t>(), false);
    });
}

// Calls online_ only when a signal changes the value to full: an answer of 1 followed by signals
// of 4, 4, 3, 4 calls it twice. While no value is known the optional compares unequal, so a first
// signal of 4 counts as well.
void NetworkWatch::connectivityIs(uint32_t value, bool fromSignal) {
    const bool cameOnline = fromSignal && value == connectivityFull && connectivity_ != connectivityFull;
    connectivity_ = value;
    if (cameOnline) online_();
}

// State is tracked apart from connectivity, so one reconnection that changes both can call online_
// twice.
void NetworkWatch::stateIs(uint32_t value, bool fromSignal) {
    const bool cameOnline = fromSignal && value == stateConnectedGlobal && state_ != stateConnectedGlobal;
    state_ = value;
    if (cameOnline) online_();
}

pollfd NetworkWatch::pollFd() const {
    const sdbus::IConnection::PollData poll = connection_->getEventLoopPollData();
    return {poll.fd, poll.events, 0};
}

std::chrono::milliseconds NetworkWatch::pollTimeout() const {
    return std::chrono::milliseconds(connection_->getEventLoopPollData().getPollTimeout());
}

void NetworkWatch::process() {
    // The count is tested before the call, so a 65th message is not taken in this turn but waits
    // for the next one.
    for (int handled = 0; handled < messagesPerTurn && connection_->processPendingRequest(); ++handled) {
    }
}

}  // namespace halvik::server
