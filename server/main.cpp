// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// agent-server: publishes the job server on the session bus and serves it from one thread, in
// one poll() loop over the bus, the dispatch timer, the retry alarm, NetworkManager on the system
// bus, the stop signals and the child programs that run the jobs, until a stop signal. Reading
// and checking the calls that take jobs, and writing and syncing the spool, run on threads of
// their own, whose ends the loop picks up.
#include "bus/bus_adapter.h"
#include "bus/network_watch.h"
#include "core/halvik_agent_server.h"
#include "core/job_summary.h"
#include "core/settings.h"
#include "loop/dispatch_timer.h"
#include "loop/event_loop.h"
#include "loop/stop_signals.h"
#include "loop/wall_clock_alarm.h"
#include "mail/mail_delivery.h"
#include "process/job_cgroups.h"
#include "process/supervisor_records.h"
#include "scripts/script_launcher.h"
#include "spool/spool_folder.h"
#include "version_text.h"

#include "halvik/system/bundle.h"
#include "halvik/system/folders.h"
#include "halvik/system/log.h"
#include "halvik/unicode/encodings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <span>
#include <string_view>

HALVIK_BUNDLE_IDENTIFIER("org.halvik.HalvikAgentServer");

namespace {

using namespace halvik::server;
using namespace std::chrono_literals;

constexpr const char* usage = R"(Usage: agent-server

Serves org.halvik.HalvikAgentServer on the session bus: takes mail and script jobs, keeps each in
the spool folder ($XDG_STATE_HOME/halvik/spool, or ~/.local/state/halvik/spool) until it has run,
and runs at most one mail job and one script job at a time, one of each per 0.1 s. Failures go to
~/Library/Logs/org.halvik.HalvikAgentServer.log and standard error.

A mail that sendmail could not deliver for a cause that may pass (the mail server down, a 4xx
answer, no room for another process) is deferred: it stays in the spool and is tried again after
HALVIK_MAIL_RETRY_FIRST seconds, then after twice as long each time up to HALVIK_MAIL_RETRY_MAX,
and at once when NetworkManager says the machine is online again, until HALVIK_MAIL_GIVE_UP
seconds after it was accepted. A mail refused for good (sendmail exit status 64 to 68), or given
up, is failed: kept in the spool's failed/ folder for HALVIK_FAILED_KEEP days. Deferred mail does
not make the server busy. "agent-client status" lists both, "agent-client flush" tries every
deferred mail now, "agent-client retry ID" queues a failed mail again.

SIGTERM or SIGINT stops it: it stops taking calls, works off its queue for the grace time, and
leaves what did not run, and deferred mail, in the spool for the next start; a second signal
stops it at once. --help shows this text, --version the program's version and licence; any
other argument is ignored.

Settings, read from the environment at start:
)";

// Calls handled in one turn of the loop, before it looks at its other descriptors.
constexpr size_t callsPerTurn = 256;

// The spool folder: $XDG_STATE_HOME/halvik/spool, or ~/.local/state/halvik/spool when the
// variable is unset or not an absolute path (as the XDG base directory rules say).
std::filesystem::path spoolFolderPath() {
    const char* state = std::getenv("XDG_STATE_HOME");
    const std::filesystem::path base =
        state && state[0] == '/'
            ? std::filesystem::path(state)
            : std::filesystem::path(halvik::encodeUtf8Replacing(halvik::homeDirectory())) / ".local/state";
    return base / "halvik/spool";
}

PathKind pathKindOf(const std::u16string& path) {
    struct stat status {};
    if (::stat(halvik::encodeUtf8Replacing(path).c_str(), &status) != 0) return PathKind::missing;
    if (S_ISREG(status.st_mode)) return PathKind::regularFile;
    if (S_ISDIR(status.st_mode)) return PathKind::folder;
    return PathKind::other;
}

// A program installed beside the server: its libexec folder, by the same relative path from the
// server's own file in the build tree as installed.
std::string programBeside(std::string_view name) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::string(name);
    return (self.parent_path() / HALVIK_LIBEXEC_FROM_BINARY / name).lexically_normal().string();
}

// Everything the running server is made of, wired together.
class AgentServer {
public:
    AgentServer(const Settings& settings, std::unique_ptr<sdbus::IConnection> connection, StopSignals& signals)
        : settings_(settings),
          connection_(std::move(connection)),
          signals_(signals),
          spool_(spoolFolderPath()),
          cgroups_(CgroupDelegation::take(noCgroupsWhy_)),
          supervisors_(spool_.supervisorsFolder()),
          scripts_(loop_, programBeside("agent-script-runner"),
                   {.time = std::chrono::seconds(settings.scriptTimeLimitSeconds),
                    .memoryMiB = settings.scriptMemoryLimitMiB,
                    .sizeMiB = settings.scriptSizeLimitMiB,
                    .tasks = settings.scriptTaskLimit},
                   {.cgroups = cgroups_.get(),
                    .supervisor = programBeside("agent-job-supervisor"),
                    .records = &supervisors_},
                   [this](std::optional<JobFailure> failure) {
                       server_.scriptFinished(failure);
                       jobEnded();
                   }),
          mail_(loop_, {.messageBuilder = programBeside("agent-mail-message")},
                [this](std::optional<JobFailure> failure) {
                    server_.mailFinished(failure);
                    jobEnded();
                }),
          server_(environment(),
                  {.queuedJobs = settings.queueLimit,
                   .recipients = settings.mailRecipientLimit,
                   .mailBytes = settings.mailSizeLimitMiB << 20},
                  retryPolicy(settings)) {
        loop_.watch(signals_.fd(), POLLIN, [this](short) {
            while (signals_.take()) ++stopSignals_;
        });
        loop_.watch(spool_.writesEndedFd(), POLLIN, [this](short) { spool_.finishWrites(); });
        loop_.watch(retryAlarm_.fd(), POLLIN, [this](short) {
            // A stopping server leaves deferred mail for the next start.
            if (retryAlarm_.acknowledge() && !stopping_) server_.retryDue();
        });
        watchNetwork();
    }

    // How script jobs are held with what they start, for the status: "cgroup <folder>" or
    // "supervisor"; with `why`, the start-up line that says so.
    [[nodiscard]] std::string containment(bool why = false) const {
        if (cgroups_)
            return why ? "Script jobs run in cgroups of their own below " + cgroups_->folder().string() +
                             " (memory.max, pids.max, cgroup.kill)."
                       : "cgroup " + cgroups_->folder().string();
        return why ? "Script jobs run below agent-job-supervisor, as no delegated cgroup v2 is there: " +
                         noCgroupsWhy_ + "."
                   : "supervisor";
    }

    // Ends what the jobs of the server's last run left running, then takes back what the spool
    // holds: all before the first job runs and the first call is served.
    void restore() {
        if (const size_t ended = supervisors_.endLeftovers())
            std::fprintf(stderr, "Ended %zu job supervisor%s of the server's last run, with every process below %s.\n",
                         ended, ended == 1 ? "" : "s", ended == 1 ? "it" : "them");
        uint64_t scripts = 0, mails = 0;
        spool_.replay(
            [&](JobId id, JobRecord&& record, const DeliveryState& delivery) {
                ++(std::holds_alternative<ScriptJob>(record) ? scripts : mails);
                server_.restore(id, record, delivery);
            },
            [&](const std::filesystem::path& movedTo, const std::string& reason) {
                server_.logFailure("start", {"CorruptJobFile", "A job file could not be read (" + reason +
                                                                   "); it was moved to " + movedTo.string() + "."});
            },
            [&](JobId id, JobRecord&& record, const DeliveryState& delivery) {
                if (const auto* mail = std::get_if<MailJob>(&record)) server_.restoreFailed(id, *mail, delivery);
            });
        if (scripts + mails > 0)
            halvik::Log("start: JobsTakenBack\n%s and %s were taken back from the spool %s.",
                        jobCount(scripts, "script").c_str(), jobCount(mails, "mail").c_str(), spool_.folder().c_str());
        server_.restored();
    }

    // Serves calls until a stop signal; then takes the calls already sent, works off the queue
    // for the grace time, and ends what still runs, which stays in the spool.
    void run() {
        BusAdapter adapter(*connection_, server_, ::getuid(), spool_.folder().string(), containment());
        adapter_ = &adapter;
        loop_.watch(adapter.intakeReadyFd(), POLLIN, [&adapter](short) { adapter.takePrepared(); });
        while (stopSignals_ == 0) serveTurn(adapter);

        try {
            connection_->releaseName(busName);
        } catch (const sdbus::Error&) {
            // Already gone with the bus.
        }
        // The calls already sent are taken, and answered once their jobs are in the spool.
        while (serveTurn(adapter, !adapter.answeredAll()) || !adapter.answeredAll()) {
        }

        // Without the timer's pacing: each job's end starts the next.
        stopping_ = true;
        stopTimer();
        server_.actionHandler();
        const auto graceEnds = EventLoop::Clock::now() + std::chrono::seconds(settings_.stopGraceSeconds);
        while (server_.stillBusy() && stopSignals_ < 2 && EventLoop::Clock::now() < graceEnds)
            loop_.turn(std::chrono::ceil<std::chrono::milliseconds>(graceEnds - EventLoop::Clock::now()));
        if (server_.stillBusy()) {
            scripts_.abandon();
            mail_.abandon();
            server_.logJobsLeft();
        }
        // A mail's last change in the spool ends here, so that what it logs is not lost.
        while (spool_.writing()) loop_.turn(std::chrono::milliseconds(100));
        adapter_ = nullptr;
    }

private:
    // One turn of the serving loop: the calls waiting on the bus, then, unless more are waiting or
    // `mayWait` is false, a wait for the bus, the loop's descriptors and its deadlines. Whether
    // more calls may be waiting.
    bool serveTurn(BusAdapter& adapter, bool mayWait = true) {
        const bool moreWaiting = adapter.serveWaitingCalls(callsPerTurn);
        const sdbus::IConnection::PollData bus = connection_->getEventLoopPollData();
        std::array<pollfd, 2> buses{pollfd{bus.fd, bus.events, 0}};
        auto wait = std::chrono::milliseconds(bus.getPollTimeout());
        if (network_) {
            buses[1] = network_->pollFd();
            wait = earlierWait(wait, network_->pollTimeout());
        }
        loop_.turn(moreWaiting || !mayWait ? 0ms : wait, std::span(buses).first(network_ ? 2 : 1));
        processNetwork();
        return moreWaiting;
    }

    static RetryPolicy retryPolicy(const Settings& settings) {
        return {.mail = {std::chrono::seconds(settings.mailRetryFirstSeconds),
                         std::chrono::seconds(settings.mailRetryMaxSeconds)},
                .giveUp = std::chrono::seconds(settings.mailGiveUpSeconds),
                .failedKept = std::chrono::days(settings.failedKeepDays)};
    }

    // The shorter of two poll() waits, -1 standing for no limit.
    static std::chrono::milliseconds earlierWait(std::chrono::milliseconds a, std::chrono::milliseconds b) {
        if (a.count() < 0) return b;
        if (b.count() < 0) return a;
        return std::min(a, b);
    }

    // NetworkManager on the system bus, where there is one: when the machine comes online,
    // deferred mail is tried at once. Without it, retries keep their schedule.
    void watchNetwork() {
        try {
            network_.emplace([this] {
                if (stopping_) return;
                if (const uint32_t flushed = server_.flush())
                    std::fprintf(stderr, "The network is back: %u deferred %s tried now.\n", flushed,
                                 flushed == 1 ? "mail is" : "mails are");
            });
        } catch (const sdbus::Error& e) {
            // A machine without a system bus at all (a container, say) is nothing to tell about.
            if (e.getName() != "org.freedesktop.DBus.Error.FileNotFound")
                std::fprintf(stderr, "The system bus cannot be reached (%s): deferred mail waits for its next try.\n",
                             e.getMessage().c_str());
        }
    }

    void processNetwork() {
        if (!network_) return;
        try {
            network_->process();
        } catch (const sdbus::Error& e) {
            std::fprintf(stderr, "The system bus went away (%s): deferred mail waits for its next try.\n",
                         e.getMessage().c_str());
            network_.reset();
        }
    }

    HalvikAgentServer::Environment environment() {
        return {
            .startTimer = [this] { startTimer(); },
            .stopTimer =
                [this] {
                    stopTimer();
                    scripts_.dropSpare();  // idle: no runner waits for a job
                },
            .now =
                [] {
                    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
                },
            .setRetryAlarm =
                [this](std::optional<WallTime> when) {
                    if (when) retryAlarm_.set(*when);
                    else retryAlarm_.clear();
                },
            .pathKind = pathKindOf,
            .stage = [this](JobRecord&& record, CommitLane lane) { return spool_.stage(std::move(record), lane); },
            .commit = [this](CommitLane lane,
                             SpoolFolder::CommitDone done) { spool_.startCommit(lane, std::move(done)); },
            .decided =
                [this](JobId id, bool accepted) {
                    if (adapter_) adapter_->decided(id, accepted);
                },
            .forget =
                [this](JobId id) {
                    if (const std::optional<std::string> error = spool_.remove(id))
                        halvik::Log(
                            "forget: SpoolFailed\nThe finished job %llu stays in the spool and may run again: %s",
                            static_cast<unsigned long long>(id), error->c_str());
                },
            .spoolRoom = [this] { return spool_.room(); },
            .keepDeferred = [this](JobId id, const DeliveryState& state,
                                   SpoolChangeDone done) { spool_.keepState(id, state, std::move(done)); },
            .keepFailed = [this](JobId id, const DeliveryState& state,
                                 SpoolChangeDone done) { spool_.moveToFailed(id, state, std::move(done)); },
            .takeBackFailed = [this](JobId id, const DeliveryState& state,
                                     SpoolChangeDone done) { spool_.takeBackFailed(id, state, std::move(done)); },
            .removeFailed = [this](JobId id) { spool_.removeFailed(id); },
            .startScript =
                [this](const QueuedJob& job) { return scripts_.start(spool_.jobPlace(job.id), job.summary); },
            .startMail =
                [this](const QueuedJob& job) {
                    return mail_.start(spool_.jobPlace(job.id), spool_.messageFile(job.id), job.summary);
                },
            .log = [](const std::string& entry) { halvik::Log("%s", entry.c_str()); },
            .note = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); },
        };
    }

    void startTimer() {
        if (stopping_) return;
        timer_.start();
        timerWatch_ = loop_.watch(timer_.fd(), POLLIN, [this](short) {
            if (timer_.acknowledge()) server_.actionHandler();
        });
    }

    void stopTimer() {
        if (timerWatch_) loop_.unwatch(*timerWatch_);
        timerWatch_.reset();
        timer_.stop();
    }

    void jobEnded() {
        if (stopping_) server_.actionHandler();
    }

    Settings settings_;
    std::unique_ptr<sdbus::IConnection> connection_;
    StopSignals& signals_;
    int stopSignals_ = 0;
    bool stopping_ = false;
    SpoolFolder spool_;
    std::string noCgroupsWhy_;
    std::unique_ptr<CgroupDelegation> cgroups_;  // where the server's cgroup is delegated to it
    SupervisorRecords supervisors_;
    EventLoop loop_;
    DispatchTimer timer_;
    std::optional<EventLoop::Id> timerWatch_;
    WallClockAlarm retryAlarm_;
    std::optional<NetworkWatch> network_;
    BusAdapter* adapter_ = nullptr;  // while run() serves
    ScriptLauncher scripts_;
    MailDelivery mail_;
    HalvikAgentServer server_;
};

int run() {
    const SettingsReading settings = readSettings([](const char* name) { return std::getenv(name); });
    for (const std::string& complaint : settings.complaints) std::fprintf(stderr, "%s\n", complaint.c_str());
    std::signal(SIGPIPE, SIG_IGN);
    StopSignals signals;  // before anything can start a thread

    std::unique_ptr<sdbus::IConnection> connection;
    try {
        connection = sdbus::createSessionBusConnection();
    } catch (const sdbus::Error& e) {
        std::fprintf(stderr, "Failed to connect to the session bus: %s\n", e.getMessage().c_str());
        return 1;
    }
    try {
        connection->requestName(busName);
    } catch (const sdbus::Error& e) {
        // A copy that no one can reach by name would only hide a mistake.
        std::fprintf(stderr, "Failed to own name %s: %s\n", busName, e.getMessage().c_str());
        return 1;
    }
    std::unique_ptr<AgentServer> server;
    try {
        server = std::make_unique<AgentServer>(settings.settings, std::move(connection), signals);
        std::fprintf(stderr, "%s\n", server->containment(true).c_str());
        server->restore();
    } catch (const SpoolError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    server->run();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("%s%s", usage, settingsHelp().c_str());
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            halvik::printVersion("agent-server", halvik::mailProgramLicenceNote);
            return 0;
        }
    }
    try {
        return run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Failed to serve the job server: %s\n", e.what());
        return 1;
    }
}
