// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Calls that are heavy to take must not hold up the others: while the server reads a big
// parameter or stages and syncs a big mail, a sampler on a connection of its own keeps asking
// stillBusy and times each answer. The bounds are far above what the benchmarks measure
// (milliseconds), so a loaded machine does not make the test fail, and below the stalls they
// guard against (27 s for the set, when every one-element array had the same hash; 3.4 s for the
// mail, when it was written and synced on the serving thread).
#include "served.h"

#include "bus/bus_value.h"
#include "halvik/unicode/encodings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <fstream>
#include <functional>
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

// Under AddressSanitizer a mail of 2 MiB: the bus library reads a message in pieces and
// reallocates its buffer for each, which the sanitizer's realloc copies every time, so reading
// the 24 MiB mail alone held the serving thread 19-37 s there.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t bigMailSize = size_t{2} << 20;
#else
constexpr size_t bigMailSize = size_t{24} << 20;
#endif

TEST(Stalls, HeavyCallsAreTakenWhileOthersAreAnswered) {
    using script::Value;
    struct Row {
        const char* what;
        const char* method;
        // The call's three arguments, given the test's home folder.
        std::function<std::array<Value, 3>(const std::filesystem::path& home)> arguments;
        std::chrono::milliseconds bound;
        // Whether the job runs without a log entry here: the SMTP sink takes no message of more
        // than 32 MiB, which the big mail is once encoded, so its delivery is only deferred.
        bool runsClean;
    };
    const Row rows[] = {
        {"a set of 40,000 one-element arrays", "executeScript",
         [](const std::filesystem::path& home) {
             const auto script = home / "take.lua";
             std::ofstream(script) << "function take(set) end\n";
             script::Array members;
             for (int64_t i = 0; i < 40'000; ++i) members.emplace_back(script::Array{i});
             return std::array<Value, 3>{Value(decodeUtf8Replacing(script.string())), Value(u"take"),
                                         Value(script::Set(std::move(members)))};
         },
         3s, true},
        {"a big mail", "sendMail",
         [](const std::filesystem::path&) {
             return std::array<Value, 3>{Value(std::u16string(bigMailSize, u'm')), Value(u"Big"),
                                         Value(u"a@example.org")};
         },
         1500ms, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Served served;
        auto connection = served.connect();
        auto proxy = sdbus::createProxy(*connection, service, objectPath);
        auto call = proxy->createMethodCall(service, row.method);
        for (const Value& argument : row.arguments(served.sink.home())) server::writeBusVariant(call, argument);

        Sampler sampler(served);
        std::this_thread::sleep_for(200ms);  // the sampler is calling by now
        EXPECT_TRUE(answerOf(proxy->callMethod(call, 120s)));
        std::this_thread::sleep_for(200ms);
        const auto longest = sampler.stop();
        EXPECT_LT(longest, row.bound) << "stillBusy waited "
                                      << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()
                                      << " ms";
        if (!row.runsClean) continue;
        served.waitUntilIdle(120s);
        EXPECT_EQ(logOf(served.sink.home()), "");
    }
}

}  // namespace
}  // namespace halvik::testing
