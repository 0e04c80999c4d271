// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Where the job server is found on the session bus.
#pragma once

namespace halvik::server {

inline constexpr const char* busName = "org.halvik.HalvikAgentServer";
inline constexpr const char* objectPath = "/org/halvik/HalvikAgentServer";
inline constexpr const char* interfaceName = "org.halvik.HalvikAgentServer";
// Read-only properties of what the server is doing (bus_adapter.h).
inline constexpr const char* statusInterfaceName = "org.halvik.HalvikAgentServer.Status";

}  // namespace halvik::server
