/*
 * Alternates between the bus and two polled descriptors on a single thread, so a request handler
 * and tick never overlap.
 */
#include "loop/serving_loop.h"

#include "loop/dispatch_timer.h"
#include "loop/stop_signals.h"

#include <poll.h>

#include <sdbus-c++/IConnection.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace halvik::server {

void serve(sdbus::IConnection& connection, DispatchTimer& timer, StopSignals& signals,
           const std::function<void()>& tick) {
    for (;;) {
        bool handled = connection.processPendingRequest();
        // The bus's own timeout matters too: sd-bus uses it for calls of its own in flight.
        sdbus::IConnection::PollData bus = connection.getEventLoopPollData();
        std::array<pollfd, 3> fds{{{bus.fd, bus.events, 0}, {signals.fd(), POLLIN, 0}, {timer.fd(), POLLIN, 0}}};
        // The timer sits last in the array so that it can be left out by count while its
        // descriptor is negative.
        nfds_t count = timer.fd() >= 0 ? 3 : 2;
        // After a handled request the wait is 0, because further requests may already be queued
        // inside the connection, where poll cannot see them.
        if (::poll(fds.data(), count, handled ? 0 : bus.getPollTimeout()) < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "poll");
        }
        if ((fds[1].revents & POLLIN) && signals.take()) return;
        if (count == 3 && (fds[2].revents & POLLIN) && timer.acknowledge()) tick();
    }
}

}  // namespace halvik::server
