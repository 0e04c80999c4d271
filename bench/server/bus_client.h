// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// A plain sd-bus client connection to a test's private bus, for the server benchmarks.
#pragma once

#include "processes.h"

#include <systemd/sd-bus.h>

#include <stdexcept>

namespace halvik::bench {

inline constexpr const char* service = "org.halvik.HalvikAgentServer";
inline constexpr const char* objectPath = "/org/halvik/HalvikAgentServer";

// Connected; throws when it cannot be. Close with sd_bus_flush_close_unref.
inline sd_bus* connectTo(const testing::PrivateBus& bus) {
    sd_bus* client = nullptr;
    if (sd_bus_new(&client) < 0 || sd_bus_set_address(client, bus.address().c_str()) < 0 ||
        sd_bus_set_bus_client(client, 1) < 0 || sd_bus_start(client) < 0)
        throw std::runtime_error("cannot connect to the private bus");
    return client;
}

}  // namespace halvik::bench
