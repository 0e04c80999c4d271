// The one serving thread: handles bus calls one at a time and fires the dispatch timer between them.
#pragma once

#include <functional>

namespace sdbus {
class IConnection;
}

namespace halvik::server {

class DispatchTimer;
class StopSignals;

// Waits on the bus connection, the timer (while it runs) and the stop signals. Handles one
// pending call per turn, so that a flood of calls cannot hold back the timer; each expiry of the
// timer calls `tick` once (expiries missed during a long job are not made up). Returns when a
// stop signal arrives. Throws std::system_error when polling fails.
void serve(sdbus::IConnection& connection, DispatchTimer& timer, StopSignals& signals,
           const std::function<void()>& tick);

}  // namespace halvik::server
