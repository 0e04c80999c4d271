// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Calls that are heavy to take must not hold up the others: while the server reads a big
// parameter, a sampler on a connection of its own keeps asking stillBusy and times each answer.
// The bound is far above what the benchmarks measure (milliseconds), so a loaded machine does not
// make the test fail, and far below the stall it guards against (27 s for this parameter, when
// every one-element array had the same hash).
#include "served.h"

#include "bus/bus_value.h"
#include "halvik/unicode/encodings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

namespace halvik::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Calls stillBusy on a connection of its own, one call after another, until it is stopped;
// remembers the longest wait for an answer (a call the server never answered counts as its
// whole time limit).
class Sampler {
public:
    explicit Sampler(const Served& served) : connection_(served.connect()), thread_([this] { sample(); }) {}
    ~Sampler() { stop(); }
    Clock::duration stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        return longest_;
    }

private:
    void sample() {
        auto proxy = sdbus::createProxy(*connection_, service, objectPath);
        while (!stopping_) {
            const auto sent = Clock::now();
            try {
                (void)proxy->callMethod(proxy->createMethodCall(service, "stillBusy"), 120s);
            } catch (const sdbus::Error&) {
                longest_ = std::max<Clock::duration>(longest_, 120s);
            }
            longest_ = std::max(longest_, Clock::now() - sent);
        }
    }

    std::unique_ptr<sdbus::IConnection> connection_;
    std::atomic<bool> stopping_{false};
    Clock::duration longest_{};
    std::thread thread_;
};

TEST(Stalls, ASetOfFortyThousandArraysIsReadWhileOthersAreAnswered) {
    Served served;
    const auto script = served.sink.home() / "take.lua";
    std::ofstream(script) << "function take(set) end\n";
    script::Array members;
    for (int64_t i = 0; i < 40'000; ++i) members.emplace_back(script::Array{i});
    const script::Value parameter(script::Set(std::move(members)));

    auto connection = served.connect();
    auto proxy = sdbus::createProxy(*connection, service, objectPath);
    auto call = proxy->createMethodCall(service, "executeScript");
    server::writeBusVariant(call, script::Value(decodeUtf8Replacing(script.string())));
    server::writeBusVariant(call, script::Value(u"take"));
    server::writeBusVariant(call, parameter);

    Sampler sampler(served);
    std::this_thread::sleep_for(200ms);  // the sampler is calling by now
    EXPECT_TRUE(answerOf(proxy->callMethod(call, 120s)));
    std::this_thread::sleep_for(200ms);
    const auto longest = sampler.stop();
    EXPECT_LT(longest, 3s) << "stillBusy waited "
                           << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms";
    served.waitUntilIdle();
    EXPECT_EQ(logOf(served.sink.home()), "");
}

}  // namespace
}  // namespace halvik::testing
