// agent-server: publishes the job server on the session bus and serves it on this one thread.
#include "bus/bus_adapter.h"
#include "loop/dispatch_timer.h"
#include "core/halvik_agent_server.h"
#include "core/settings.h"
#include "mail/mail_composer.h"
#include "scripts/script_job.h"
#include "mail/sendmail.h"
#include "loop/serving_loop.h"
#include "loop/stop_signals.h"
#include "halvik/unicode/encodings.h"

#include "halvik/system/bundle.h"
#include "halvik/system/log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <sdbus-c++/sdbus-c++.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>

HALVIK_BUNDLE_IDENTIFIER("org.halvik.HalvikAgentServer");

namespace {

using namespace halvik::server;

bool fileExists(const std::u16string& path) {
    struct stat status;
    return ::stat(halvik::encodeUtf8Replacing(path).c_str(), &status) == 0;
}

int run() {
    std::signal(SIGPIPE, SIG_IGN);
    const SettingsReading reading = readSettings([](const char* name) { return std::getenv(name); });
    for (const std::string& complaint : reading.complaints) std::fprintf(stderr, "%s\n", complaint.c_str());
    StopSignals signals;  // before anything can start a thread
    DispatchTimer timer;
    // The message builder runs while there is mail and is stopped with the timer.
    MailComposer composer(helperBeside(HALVIK_MAIL_HELPER_FROM_BINARY));
    HalvikAgentServer server({
        .startTimer = [&] { timer.start(); },
        .stopTimer =
            [&] {
                timer.stop();
                composer.stop();
            },
        .fileExists = fileExists,
        .composeMail = [&](const MailContent& content) { return composer.compose(content); },
        .deliverMail = [](const std::string& message) { return deliverWithSendmail(message); },
        .runScript = [limit = std::chrono::seconds(reading.settings.scriptTimeLimitSeconds)](
                         const ScriptJob& job) { return runScriptJob(job, limit); },
        .log = [](const std::string& entry) { halvik::Log("%s", entry.c_str()); },
    });

    std::unique_ptr<sdbus::IConnection> connection;
    try {
        connection = sdbus::createSessionBusConnection();
    } catch (const sdbus::Error& e) {
        std::fprintf(stderr, "Failed to connect to the session bus: %s\n", e.getMessage().c_str());
        return 1;
    }
    BusAdapter adapter(*connection, server, ::getuid());
    try {
        connection->requestName(busName);
    } catch (const sdbus::Error& e) {
        // Still served under the connection's unique name, as a copy that lost the race for the name is.
        std::fprintf(stderr, "Failed to own name %s: %s\n", busName, e.getMessage().c_str());
    }

    serve(*connection, timer, signals, [&] { server.actionHandler(); });

    // Stop taking work, accept what was sent before the name went, then work it all off.
    try {
        connection->releaseName(busName);
    } catch (const sdbus::Error&) {
        // Not owned (another copy has it): nothing to release.
    }
    while (connection->processPendingRequest()) {
    }
    server.workOff([&] { return signals.take(); });
    return 0;
}

}  // namespace

int main() {
    try {
        return run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Failed to serve the job server: %s\n", e.what());
        return 1;
    }
}
