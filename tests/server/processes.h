// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The real components the agent-server tests start: a private session bus, an SMTP sink behind
// msmtp (the system's sendmail), the server program and command lines run against them.
#pragma once

#include "temp_dir.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace halvik::testing {

// Under AddressSanitizer each program the tests start (the server, the script runner, the
// message builder) takes several times longer to start and run, while the queue keeps its pace:
// tests that run many jobs run this many times fewer there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr int sanitizerScale = 5;
#else
inline constexpr int sanitizerScale = 1;
#endif

using Environment = std::map<std::string, std::string>;

struct CommandResult {
    int status = -1;     // exit status, 128 + signal when a signal ended it
    std::string output;  // standard output and standard error together
};

// Runs the command (looked up in PATH) with the current environment plus `environment`, feeding
// `input` to its standard input; waits for it.
CommandResult runCommand(const std::vector<std::string>& argv, const Environment& environment = {},
                         const std::string& input = "");

// Waits for a condition that other processes bring about, polling every few milliseconds for at
// most `limit`; whether it came about.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10));

// A dbus-daemon of its own, listening on an abstract socket, that lets every local user connect
// (so that the server's own check of the caller can be tested) and passes messages up to the
// protocol's largest (128 MiB).
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    [[nodiscard]] const std::string& address() const { return address_; }

private:
    TempDir folder_;
    pid_t pid_ = -1;
    std::string address_;
};

// An SMTP sink on a free loopback port, and a home folder whose ~/.msmtprc makes
// /usr/sbin/sendmail deliver to it. It refuses recipients whose address starts with "reject"
// for good (550) and those starting with "later" for now (451).
class MailSink {
public:
    MailSink();
    ~MailSink();
    MailSink(const MailSink&) = delete;
    MailSink& operator=(const MailSink&) = delete;
    [[nodiscard]] const std::filesystem::path& home() const { return home_.path(); }
    // The messages received so far, oldest first, each with the sink's X-Sink-Recipients line.
    [[nodiscard]] std::vector<std::string> messages() const;
    // How many messages it has received, without reading them.
    [[nodiscard]] size_t received() const;
    // The recipients refused so far, oldest first, each as "550 reject@example.org".
    [[nodiscard]] std::vector<std::string> refusals() const;
    // Stops the sink, so that deliveries fail (the connection is refused).
    void stop();
    // Starts it again on the same port, keeping what it received.
    void start();

private:
    TempDir home_;
    TempDir store_;
    int port_;
    pid_t pid_ = -1;
    int input_ = -1;
};

// A loopback port whose connections the system completes but nobody ever answers.
class SilentPort {
public:
    SilentPort();
    ~SilentPort();
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;

    [[nodiscard]] int port() const { return port_; }
    // Whether a connection waits to be accepted, after waiting for one up to `limit`.
    [[nodiscard]] bool connected(std::chrono::milliseconds limit) const;

private:
    int fd_;
    int port_ = 0;
};

// Points the msmtp of a MailSink's home at another loopback port; returns the settings it had.
std::string pointMsmtpAt(const std::filesystem::path& home, int port);

struct ServerOptions {
    // Wait until the server owns its name; else only until it has written to standard error.
    bool expectName = true;
    // Added to the server's environment (beside DBUS_SESSION_BUS_ADDRESS and HOME).
    Environment environment{};
    // A command that runs the server's command line, which follows it (`unshare ...`, say). It
    // must end by executing the server in its own process, so that pid() is the server's.
    std::vector<std::string> commandPrefix{};
};

// agent-server on a bus with a home folder; waits until it has started (see ServerOptions).
class ServerProcess {
public:
    ServerProcess(const PrivateBus& bus, const std::filesystem::path& home, ServerOptions options = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    [[nodiscard]] pid_t pid() const { return pid_; }
    // Sends the signal; with `wait`, waits for the exit and returns its status (see CommandResult).
    int signal(int number, bool wait = true);
    // What the server wrote to standard error so far.
    [[nodiscard]] std::string errors() const;
    // The same but for the line that says at start how script jobs are held ("Script jobs run ...").
    [[nodiscard]] std::string errorsBesideStart() const;

private:
    TempDir folder_;
    pid_t pid_ = -1;
};

// The processes whose parent is `parent` and whose argv[0] is `name`.
std::vector<pid_t> childrenCalled(pid_t parent, const std::string& name);
// The processes whose command line is exactly `commandLine` (arguments separated by spaces);
// zombies have none.
int processesRunning(const std::string& commandLine);

// The server's log file in a home folder, or "" when there is none.
std::string logOf(const std::filesystem::path& home);
// Whether the name has an owner on the bus.
bool nameHasOwner(const PrivateBus& bus, const std::string& name);
// Reads a whole file ("" when it cannot).
std::string readFile(const std::filesystem::path& path);

}  // namespace halvik::testing
