// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The job server as plain C++ for the tests: the timer, the clock, the file system, the spool,
// the programs that run the jobs and the log are recorded by a Recorder instead of being
// started, so ticks, the ends of jobs and the passing of time are driven one by one.
#pragma once

#include "core/halvik_agent_server.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace halvik::server {

using script::Value;

// Records what the server asked of its environment, in order.
struct Recorder {
    std::vector<std::string> events;
    std::vector<std::string> log;
    std::vector<std::string> notes;
    std::vector<JobRecord> staged;  // the job `id` is staged[id - 1]
    // The staged jobs not handed to a commit yet, with their lanes.
    std::vector<std::pair<JobId, CommitLane>> uncommitted;
    size_t committed = 0;  // the staged jobs handed to a commit so far
    // The answers of the calls, in the order given: the job's id and whether it was accepted.
    std::vector<std::pair<JobId, bool>> decisions;
    std::vector<JobId> forgotten;
    bool spoolFails = false;   // a commit writes none of its jobs (the disk is full)
    bool commitFails = false;  // a commit keeps none of its jobs (its sync fails)
    // With `holdCommits`, a commit ends only when the test calls the end held for its lane.
    bool holdCommits = false;
    std::map<CommitLane, std::function<void()>> heldCommits;
    SpoolRoom room{std::nullopt, 1ull << 40, 1ull << 42, false};
    // The clock, which only the test moves.
    WallTime now = WallTime(std::chrono::days(20'000));
    // Each setting of the retry alarm, none standing for "cleared".
    std::vector<std::optional<WallTime>> alarms;
    // What the spool keeps of deferred and failed mail; a set text makes the next write fail.
    std::map<JobId, DeliveryState> deferredStates, failedStates;
    std::vector<JobId> removedFailed;
    std::optional<std::string> stateWriteFails;
    // The failure of the next mail and script starts, if any.
    std::optional<JobFailure> mailStartFails, scriptStartFails;

    HalvikAgentServer::Environment environment();
};

inline const std::optional<Value> absent;
inline std::optional<Value> text(const char16_t* s) { return Value(s); }

struct Fixture {
    explicit Fixture(HalvikAgentServer::Limits limits = {.queuedJobs = 100, .recipients = 3, .mailBytes = 100},
                     RetryPolicy retries = {})
        : server(recorder.environment(), limits, retries) {}

    Recorder recorder;
    HalvikAgentServer server;

    // A call's job taken and its commit ended: whether its call is answered true.
    bool mail(const char16_t* subject = u"s", const char16_t* to = u"a@b.c") {
        return committed(server.sendMail(text(u"body"), text(subject), text(to)));
    }
    bool script(const char16_t* path, std::optional<Value> function = absent) {
        return committed(server.executeScript(text(path), function, Value(1)));
    }
    bool committed(bool staged) {
        if (!staged) return false;
        server.commitAccepted();
        return recorder.decisions.back().second;
    }
    // Each running job ends, as the programs that run them would report.
    void endRunningJobs() {
        if (server.runningScript()) server.scriptFinished(std::nullopt);
        if (server.runningMail()) server.mailFinished(std::nullopt);
    }
};

}  // namespace halvik::server
