// Where the job server is found on the session bus.
#pragma once

namespace halvik::server {

inline constexpr const char* busName = "org.halvik.HalvikAgentServer";
inline constexpr const char* objectPath = "/org/halvik/HalvikAgentServer";
inline constexpr const char* interfaceName = "org.halvik.HalvikAgentServer";

}  // namespace halvik::server
