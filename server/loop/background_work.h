// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Work that must not hold up the serving loop (reading a big call, writing and syncing the
// spool), done on threads of its own; the loop learns of each end through a descriptor and
// finishes the work on its own thread.
//
// Each piece of work has a key: pieces with the same key run one after the other, in the order
// they were posted; pieces with different keys may run side by side, as many at a time as there
// are threads. The threads run at a lower priority than the loop, so that the loop's quick answers
// do not wait for a core behind them. A piece runs on a worker thread and returns what is left to do on the loop's
// thread, which finish() runs, in the order the pieces ended.
#pragma once

#include "base/unique_fd.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace halvik::server {

class BackgroundWork {
public:
    // What a worker thread does; it returns what the loop's thread does after it. It must not throw.
    using Work = std::function<std::function<void()>()>;

    // Starts `threads` worker threads (at least one); throws std::system_error when the system
    // refuses a thread or a descriptor.
    explicit BackgroundWork(size_t threads);
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;
    // Lets the threads do the work posted so far, then ends them. Whatever that work left for the
    // loop's thread is dropped unrun.
    ~BackgroundWork();

    void post(const std::string& key, Work work);
    // Readable (POLLIN) while a piece has ended whose end finish() has not run.
    [[nodiscard]] int readyFd() const { return ready_.get(); }
    // Runs what the pieces that have ended left to do, in the order they ended.
    void finish();
    // Pieces posted whose end finish() has not run yet.
    [[nodiscard]] size_t unfinished() const;

private:
    void serve();
    // Ends the threads once the work posted is done.
    void stop();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::map<std::string, std::deque<Work>> queues_;  // by key; a key is here while it has work
    std::deque<std::string> runnable_;                // keys whose next piece no thread runs now
    std::vector<std::function<void()>> ended_;
    size_t unfinished_ = 0;
    bool stopping_ = false;
    UniqueFd ready_;  // an eventfd
    std::vector<std::thread> threads_;
};

}  // namespace halvik::server
