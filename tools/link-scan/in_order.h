// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Work on many items on several threads, with the results handed on in the items' order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace halvik::linkscan {

// Calls work(i) for every i below `count` on up to `threads` threads (the calling one among them),
// and emit(i, result) on the calling thread in the order of i, each as soon as it and those before
// it are done. An exception thrown by work comes out of this call once the results before it are
// emitted.
template <class Work, class Emit>
void forEachInOrder(std::size_t count, unsigned threads, Work work, Emit emit) {
    using Result = std::invoke_result_t<Work&, std::size_t>;
    if (threads <= 1 || count <= 1) {
        for (std::size_t i = 0; i < count; ++i) emit(i, work(i));
        return;
    }
    struct Slot {
        std::optional<Result> result;
        std::exception_ptr failure;
        [[nodiscard]] bool done() const { return result || failure; }
    };
    std::vector<Slot> slots(count);
    std::mutex mutex;
    std::condition_variable ready;
    std::size_t awaited = count;  // the slot the calling thread sleeps on, if any (under `mutex`)
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};

    const auto runItem = [&](std::size_t i) {
        Slot done;
        try {
            done.result.emplace(work(i));
        } catch (...) {
            done.failure = std::current_exception();
        }
        const std::lock_guard lock(mutex);
        slots[i] = std::move(done);
        if (i == awaited) ready.notify_one();
    };
    std::vector<std::jthread> workers;
    const std::size_t helpers = (threads < count ? threads : count) - 1;
    workers.reserve(helpers);
    for (std::size_t t = 0; t < helpers; ++t)
        workers.emplace_back([&] {
            for (std::size_t i = next++; i < count && !stop; i = next++) runItem(i);
        });

    // Whatever leaves the loop, the workers stop taking items and are joined before `slots` goes.
    struct StopWorkers {
        std::atomic<bool>& stop;
        ~StopWorkers() { stop = true; }
    } stopOnExit{stop};
    // The calling thread emits what is ready in order, else scans an item itself, else sleeps
    // until the next result in order is there.
    for (std::size_t emitted = 0; emitted < count;) {
        Slot slot;
        {
            std::unique_lock lock(mutex);
            if (!slots[emitted].done()) {
                lock.unlock();
                if (const std::size_t i = next++; i < count) {
                    runItem(i);
                    continue;
                }
                lock.lock();
                awaited = emitted;
                ready.wait(lock, [&] { return slots[emitted].done(); });
                awaited = count;
            }
            slot = std::move(slots[emitted]);
        }
        if (slot.failure) std::rethrow_exception(slot.failure);
        emit(emitted, std::move(*slot.result));
        ++emitted;
    }
}

}  // namespace halvik::linkscan
