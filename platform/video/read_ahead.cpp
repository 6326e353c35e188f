/*
 * Keeps a process-wide pool of detached threads: run hands a job to a parked worker or starts one,
 * finish waits for that job to return and parks the worker again, and loop waits up to the park
 * time for the next job before leaving the pool. Each Worker's mutex guards its job, busy and
 * rewait; the pool's mutex guards the parked list.
 */
#include "platform/video/read_ahead.h"

#include <pthread.h>

#include <algorithm>
#include <system_error>
#include <thread>

namespace rv::avi {

ReadAheadThreads::WorkerPtr ReadAheadThreads::run(std::function<void()> job) {
    WorkerPtr w;
    {
        ReadAheadThreads& self = get();
        std::lock_guard g(self.m_);
        // The last worker parked is reused first.
        if (!self.parked_.empty()) {
            w = std::move(self.parked_.back());
            self.parked_.pop_back();
        }
    }
    if (w) {
        std::lock_guard g(w->m);
        w->job = std::move(job);
        // Set under the worker's lock so that a finish called right after waits for this job.
        w->busy = true;
        w->cv.notify_all();
        return w;
    }
    w = std::make_shared<Worker>();
    w->job = std::move(job);
    w->busy = true;
    try {
        std::thread thread([w] { loop(w); });
        pthread_setname_np(thread.native_handle(), "avi read-ahead");
        thread.detach();
    } catch (const std::system_error&) {
        // The new worker and its job are dropped with w.
        return nullptr;
    }
    return w;
}

void ReadAheadThreads::finish(const WorkerPtr& w) {
    {
        std::unique_lock lk(w->m);
        w->cv.wait(lk, [&] { return !w->busy; });
    }
    ReadAheadThreads& self = get();
    std::lock_guard g(self.m_);
    self.parked_.push_back(w);
}

std::chrono::milliseconds ReadAheadThreads::setParkTime(std::chrono::milliseconds t) {
    // Negative times count as zero: a parked thread then ends at its next wait.
    const std::chrono::milliseconds before{parkMs().exchange(std::max<std::int64_t>(t.count(), 0))};
    std::vector<WorkerPtr> parked;
    {
        ReadAheadThreads& self = get();
        std::lock_guard g(self.m_);
        // Copied so that each worker's lock is taken without the pool's lock held.
        parked = self.parked_;
    }
    for (const WorkerPtr& w : parked) {
        std::lock_guard g(w->m);
        w->rewait = true;
        w->cv.notify_all();
    }
    return before;
}

std::atomic<std::int64_t>& ReadAheadThreads::parkMs() {
    static std::atomic<std::int64_t> ms{2000};
    return ms;
}

ReadAheadThreads& ReadAheadThreads::get() {
    static const bool registered = [] {
        pthread_atfork(nullptr, nullptr, [] { current().store(nullptr); });
        return true;
    }();
    (void)registered;
    ReadAheadThreads* pool = current().load();
    if (!pool) {
        auto* made = new ReadAheadThreads;
        // When another thread made a pool first, the exchange loads its pointer into pool and this
        // one is deleted.
        if (current().compare_exchange_strong(pool, made)) pool = made;
        else delete made;
    }
    return *pool;
}

std::atomic<ReadAheadThreads*>& ReadAheadThreads::current() {
    static std::atomic<ReadAheadThreads*> pool{nullptr};
    return pool;
}

bool ReadAheadThreads::retire(const Worker* w) {
    std::lock_guard g(m_);
    auto it = std::find_if(parked_.begin(), parked_.end(), [&](const WorkerPtr& p) { return p.get() == w; });
    if (it == parked_.end()) return false;
    parked_.erase(it);
    return true;
}

void ReadAheadThreads::loop(WorkerPtr w) {
    std::unique_lock lk(w->m);
    for (;;) {
        const std::chrono::milliseconds park{parkMs().load()};
        if (!w->cv.wait_for(lk, park, [&] { return bool(w->job) || w->rewait; })) {
            // The pool's lock is never taken while this one is held.
            lk.unlock();
            const bool retired = get().retire(w.get());
            lk.lock();
            if (retired) return;
            // Retire failed because run took this worker, so its job is about to arrive.
            continue;
        }
        // Cleared so that the next wait reads the park time again.
        w->rewait = false;
        if (!w->job) continue;
        {
            std::function<void()> job = std::move(w->job);
            w->job = nullptr;
            // Unlocked while the job runs, so that finish can wait on busy.
            lk.unlock();
            job();
        }
        lk.lock();
        w->busy = false;
        w->cv.notify_all();
    }
}

}  // namespace rv::avi
