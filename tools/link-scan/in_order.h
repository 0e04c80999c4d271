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

// Calls work(i) for every i below `count` on up to `threads` threads, and emit(i, result) on the
// calling thread in the order of i, each as soon as it and those before it are done. An
// exception thrown by work comes out of this call once the results before it are emitted.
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
    };
    std::vector<Slot> slots(count);
    std::mutex mutex;
    std::condition_variable ready;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};

    const auto worker = [&] {
        for (std::size_t i = next++; i < count && !stop; i = next++) {
            Slot done;
            try {
                done.result.emplace(work(i));
            } catch (...) {
                done.failure = std::current_exception();
            }
            const std::lock_guard lock(mutex);
            slots[i] = std::move(done);
            ready.notify_all();
        }
    };
    std::vector<std::jthread> workers;
    const std::size_t started = threads < count ? threads : count;
    workers.reserve(started);
    for (std::size_t t = 0; t < started; ++t) workers.emplace_back(worker);

    // Whatever leaves the loop, the workers stop taking items and are joined before `slots` goes.
    struct StopWorkers {
        std::atomic<bool>& stop;
        ~StopWorkers() { stop = true; }
    } stopOnExit{stop};
    for (std::size_t i = 0; i < count; ++i) {
        Slot slot;
        {
            std::unique_lock lock(mutex);
            ready.wait(lock, [&] { return slots[i].result || slots[i].failure; });
            slot = std::move(slots[i]);
        }
        if (slot.failure) std::rethrow_exception(slot.failure);
        emit(i, std::move(*slot.result));
    }
}

}  // namespace halvik::linkscan
