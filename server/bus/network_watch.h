// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Tells the server when the machine is online again, from NetworkManager on the system bus: its
// Connectivity property (interface org.freedesktop.NetworkManager, object
// /org/freedesktop/NetworkManager) turning 4, full, or its state turning 70, connected globally
// (the StateChanged signal). It reads both at start, when NetworkManager is there, and never
// starts it.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <sdbus-c++/IConnection.h>
#include <sdbus-c++/Types.h>

namespace sdbus {
class IProxy;
}  // namespace sdbus

namespace halvik::server {

class NetworkWatch {
public:
    // Connects to the system bus (DBUS_SYSTEM_BUS_ADDRESS, else the system's own) and watches
    // NetworkManager's signals; `online` is called each time the machine comes online. Throws
    // sdbus::Error when there is no system bus.
    explicit NetworkWatch(std::function<void()> online);
    NetworkWatch(const NetworkWatch&) = delete;
    NetworkWatch& operator=(const NetworkWatch&) = delete;
    ~NetworkWatch();

    // The connection's descriptor and events for poll(), and how long poll() may wait for it
    // (-1: as long as it likes).
    [[nodiscard]] pollfd pollFd() const;
    [[nodiscard]] std::chrono::milliseconds pollTimeout() const;
    // Handles what the bus sent, without waiting; throws sdbus::Error once the bus is gone.
    void process();

private:
    // A new value of NetworkManager's Connectivity or State; a signal's may bring the machine
    // online, an answer at start only says how things stand.
    void connectivityIs(uint32_t value, bool fromSignal);
    void stateIs(uint32_t value, bool fromSignal);
    void readProperty(const char* name, void (NetworkWatch::*take)(uint32_t, bool));

    std::function<void()> online_;
    std::unique_ptr<sdbus::IConnection> connection_;
    std::unique_ptr<sdbus::IProxy> busDaemon_;
    std::unique_ptr<sdbus::IProxy> networkManager_;
    sdbus::Slot propertiesChanged_, stateChanged_;
    std::optional<uint32_t> connectivity_, state_;
};

}  // namespace halvik::server
