#include "platform/threads.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace kaldero::platform {

namespace {

// The kept helpers. Never destroyed: they wait for the next call until the process ends, and
// a thread object destroyed while its thread runs would end the process.
struct helper_crew {
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable finished;
    std::vector<std::thread> threads;
    const std::function<void()>* work = nullptr;
    std::size_t tickets = 0;  // helpers that may still join the current call
    std::size_t busy = 0;     // helpers inside it

    void serve() {
        std::unique_lock guard(lock);
        while (true) {
            wake.wait(guard, [&] { return tickets > 0; });
            --tickets;
            ++busy;
            const std::function<void()>* job = work;
            guard.unlock();
            (*job)();
            guard.lock();
            if (--busy == 0) finished.notify_all();
        }
    }
};

helper_crew& crew() {
    static helper_crew* kept = new helper_crew;
    return *kept;
}

}  // namespace

void run_with_helpers(const std::function<void()>& work, std::size_t helpers) {
    helper_crew& c = crew();
    {
        std::lock_guard guard(c.lock);
        while (c.threads.size() < helpers) {
            try {
                c.threads.push_back(start_helper_thread([&c] { c.serve(); }));
            } catch (...) {
                break;  // no more threads (or no memory): those there and this one share it
            }
        }
        c.work = &work;
        c.tickets = std::min(helpers, c.threads.size());
    }
    c.wake.notify_all();
    work();
    // Every part of the work is taken once the caller's copy returns: a helper that has not
    // joined by now has nothing left to join for.
    std::unique_lock guard(c.lock);
    c.tickets = 0;
    c.finished.wait(guard, [&] { return c.busy == 0; });
    c.work = nullptr;
}

}  // namespace kaldero::platform
