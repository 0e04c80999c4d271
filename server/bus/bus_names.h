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
// Acting on deferred and failed mail (bus_adapter.h).
inline constexpr const char* queueInterfaceName = "org.halvik.HalvikAgentServer.Queue";
// The error of Retry for an id that names no failed mail.
inline constexpr const char* noSuchFailedMailError = "org.halvik.HalvikAgentServer.Error.NoSuchFailedMail";

}  // namespace halvik::server
