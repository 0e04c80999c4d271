// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// The worker threads behind the serving loop: pieces of one key run in the order posted, pieces
// of different keys side by side, and what each leaves for the loop runs in finish(), on the
// loop's thread, announced by the descriptor.
#include "loop/background_work.h"

#include <poll.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace halvik::server {
namespace {

using namespace std::chrono_literals;

bool readable(int fd, std::chrono::milliseconds wait) {
    pollfd watched{fd, POLLIN, 0};
    return ::poll(&watched, 1, static_cast<int>(wait.count())) == 1;
}

// Runs finish() whenever the descriptor says so, until `count` ends have run or ten seconds passed.
void finishUntil(BackgroundWork& work, const size_t& ended, size_t count) {
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (ended < count && std::chrono::steady_clock::now() < limit)
        if (readable(work.readyFd(), 100ms)) work.finish();
}

TEST(BackgroundWork, OneKeyRunsInOrderAndEachEndRunsOnTheLoopsThread) {
    BackgroundWork work(2);
    const std::thread::id loop = std::this_thread::get_id();
    std::vector<int> ran, ends;
    std::mutex ranMutex;
    size_t ended = 0;
    for (int i = 0; i < 50; ++i)
        work.post("one sender", [&, i] {
            {
                const std::lock_guard lock(ranMutex);
                ran.push_back(i);
            }
            return std::function<void()>([&, i] {
                EXPECT_EQ(std::this_thread::get_id(), loop);
                ends.push_back(i);
                ++ended;
            });
        });
    EXPECT_EQ(work.unfinished(), 50u);
    finishUntil(work, ended, 50);
    std::vector<int> inOrder(50);
    for (int i = 0; i < 50; ++i) inOrder[static_cast<size_t>(i)] = i;
    EXPECT_EQ(ran, inOrder);
    EXPECT_EQ(ends, inOrder);
    EXPECT_EQ(work.unfinished(), 0u);
    EXPECT_FALSE(readable(work.readyFd(), 0ms)) << "nothing has ended that finish() has not run";
}

// Each of two keys' pieces waits until the other's has started: they can only both end if they
// run side by side; a key held by a long piece does not hold up the other.
TEST(BackgroundWork, DifferentKeysRunSideBySide) {
    BackgroundWork work(2);
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    bool bothStarted = true;
    for (const char* key : {"big caller", "small caller"})
        work.post(key, [&] {
            std::unique_lock lock(mutex);
            ++started;
            changed.notify_all();
            if (!changed.wait_for(lock, 10s, [&] { return started == 2; })) bothStarted = false;
            return std::function<void()>([] {});
        });
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (work.unfinished() > 0 && std::chrono::steady_clock::now() < limit)
        if (readable(work.readyFd(), 100ms)) work.finish();
    EXPECT_EQ(work.unfinished(), 0u);
    EXPECT_TRUE(bothStarted);
}

// The destructor lets the work posted run (a commit being written is not cut off), and drops
// what it left for the loop.
TEST(BackgroundWork, EndingLetsPostedWorkRun) {
    int ran = 0;
    bool loopRan = false;
    {
        BackgroundWork work(1);
        for (int i = 0; i < 3; ++i)
            work.post("", [&] {
                std::this_thread::sleep_for(10ms);
                ++ran;
                return std::function<void()>([&] { loopRan = true; });
            });
    }
    EXPECT_EQ(ran, 3);
    EXPECT_FALSE(loopRan);
}

}  // namespace
}  // namespace halvik::server
