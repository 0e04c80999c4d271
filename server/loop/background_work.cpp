// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

#include "loop/background_work.h"

#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

namespace halvik::server {

namespace {
// Steps below the loop's priority: at five, a third of its share of a contended core.
constexpr int backgroundNiceness = 5;
}  // namespace

BackgroundWork::BackgroundWork(size_t threads) : ready_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!ready_) throw std::system_error(errno, std::generic_category(), "eventfd");
    threads_.reserve(threads);
    try {
        for (size_t i = 0; i < std::max<size_t>(threads, 1); ++i) threads_.emplace_back([this] { serve(); });
    } catch (...) {
        stop();
        throw;
    }
}

BackgroundWork::~BackgroundWork() { stop(); }

void BackgroundWork::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_)
        if (thread.joinable()) thread.join();
    threads_.clear();
}

void BackgroundWork::post(const std::string& key, Work work) {
    {
        const std::lock_guard lock(mutex_);
        std::deque<Work>& queue = queues_[key];
        // A key already queued is either runnable or being run; its thread comes back for it.
        if (queue.empty()) runnable_.push_back(key);
        queue.push_back(std::move(work));
        ++unfinished_;
    }
    wake_.notify_one();
}

void BackgroundWork::serve() {
    // Below the serving loop, so that a big piece of work takes the cores the loop leaves and a
    // call the loop can answer at once is not kept waiting for a core. Best effort: a thread that
    // may not lower its priority works as it is.
    const auto self = static_cast<id_t>(::gettid());
    errno = 0;
    const int niceness = ::getpriority(PRIO_PROCESS, self);
    if (errno == 0) ::setpriority(PRIO_PROCESS, self, std::min(niceness + backgroundNiceness, 19));
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return !runnable_.empty() || (stopping_ && queues_.empty()); });
        if (runnable_.empty()) return;
        const std::string key = std::move(runnable_.front());
        runnable_.pop_front();
        const auto queue = queues_.find(key);
        Work work = std::move(queue->second.front());
        lock.unlock();
        std::function<void()> end = work();
        // What the piece held (a big job's record, say) is freed before the lock is taken again,
        // so that the loop never waits on the lock while memory is given back.
        work = nullptr;
        lock.lock();
        ended_.push_back(std::move(end));
        // The piece stays in its queue while it runs, so that a post meanwhile does not make the
        // key runnable a second time.
        queue->second.pop_front();
        if (queue->second.empty()) queues_.erase(queue);
        else runnable_.push_back(key);
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(ready_.get(), &one, sizeof one);
        if (!runnable_.empty() || (stopping_ && queues_.empty())) wake_.notify_all();
    }
}

void BackgroundWork::finish() {
    std::vector<std::function<void()>> ended;
    {
        const std::lock_guard lock(mutex_);
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(ready_.get(), &count, sizeof count);
        ended.swap(ended_);
    }
    for (std::function<void()>& end : ended) {
        {
            const std::lock_guard lock(mutex_);
            --unfinished_;
        }
        end();
    }
}

size_t BackgroundWork::unfinished() const {
    const std::lock_guard lock(mutex_);
    return unfinished_;
}

}  // namespace halvik::server
