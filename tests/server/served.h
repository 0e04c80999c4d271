// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// A real agent-server on a private bus, with mail going through msmtp to an SMTP sink, and the
// ways the tests reach it: busctl, agent-client and connections of their own.
#pragma once

#include "processes.h"

#include <sdbus-c++/sdbus-c++.h>

#include <memory>
#include <string>
#include <vector>

namespace halvik::testing {

inline const std::string service = "org.halvik.HalvikAgentServer";
inline const std::string objectPath = "/org/halvik/HalvikAgentServer";

struct Served {
    explicit Served(ServerOptions options = {}) { restart(std::move(options)); }

    PrivateBus bus;
    MailSink sink;

    [[nodiscard]] ServerProcess& server() const { return *server_; }
    // Starts the server again, on the same bus and home (and so the same spool), after the one
    // running now (if any) has been killed.
    void restart(ServerOptions options = {});

    [[nodiscard]] Environment environment() const;
    // The server's spool folder, where the home's default state folder puts it.
    [[nodiscard]] std::filesystem::path spool() const { return sink.home() / ".local/state/halvik/spool"; }
    // busctl --user call <service> <object> <interface> followed by `arguments`.
    CommandResult busctl(std::vector<std::string> arguments) const;
    CommandResult client(const std::vector<std::string>& arguments, const std::string& input = "") const;
    // Waits until the server is no longer busy (at most `limit`).
    void waitUntilIdle(std::chrono::seconds limit = std::chrono::seconds(30)) const;
    [[nodiscard]] std::unique_ptr<sdbus::IConnection> connect() const;

private:
    std::unique_ptr<ServerProcess> server_;
};

// The header block of a message, unfolded, as "Name: value" lines.
std::vector<std::string> headersOf(const std::string& message);
// The value of the first header of that name, or "<missing>".
std::string header(const std::string& message, const std::string& name);

// Sends a call of `method` whose variant arguments are `texts`, without waiting for its answer.
void sendTexts(sdbus::IProxy& proxy, const std::string& method, const std::vector<std::string>& texts,
               bool expectReply = false);
// The boolean a call of the server answered.
bool answerOf(sdbus::MethodReply reply);

// Returns once every message this connection sent has reached the bus: the bus answers a call of
// its own only after it has passed those on.
void roundTripToTheBus(sdbus::IConnection& connection);

// Keeps the server's one serving thread inside a script handler until letGo(): calls sent
// meanwhile wait in the server's socket, and the jobs they queue wait behind the handler.
class Hold {
public:
    // Queues the holding job and returns once its handler runs.
    explicit Hold(const Served& served);
    // Queues the holding job with a call that waits for no answer (as calls must while another
    // hold lasts); waitUntilHeld() tells when it runs.
    explicit Hold(sdbus::IProxy& proxy);
    // Returns once the handler runs; throws when it has not started within 30 s.
    void waitUntilHeld() const;
    void letGo();

private:
    Hold();

    TempDir folder_;
    std::filesystem::path script_;
};

// Checks that the server still serves: it answers stillBusy, a script job queued now runs and,
// `withMail`, a mail sent now is delivered.
void expectStillServes(const Served& served, bool withMail = false);

}  // namespace halvik::testing
