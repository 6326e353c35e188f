#pragma once
// The threads that decode ahead of the caller, shared by the decoders in turn.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace rv::avi {

// The threads that run the decoders' read-ahead. A closing decoder parks its
// thread, which waits a short while for the next decoder before it ends: videos
// opened one after the other (the opening movie, then the drive's video; a file
// that turned out damaged, then the next) do not each start and end a thread.
class ReadAheadThreads {
public:
    struct Worker {
        std::mutex m;
        std::condition_variable cv;
        std::function<void()> job;  // handed over, not started yet
        bool busy = false;          // a job was handed over and has not returned
        bool rewait = false;        // the park time changed: wait anew
    };
    using WorkerPtr = std::shared_ptr<Worker>;

    // Runs `job` on a parked thread, or on a new one. Null when no thread can be
    // started; the job then does not run.
    static WorkerPtr run(std::function<void()> job);

    // Waits until the job given to `w` has returned, then parks its thread.
    static void finish(const WorkerPtr& w);

    // Sets how long a parked thread waits for the next decoder before it ends;
    // the threads parked now wait anew for that time. Returns the time before.
    static std::chrono::milliseconds setParkTime(std::chrono::milliseconds t);

private:
    static std::atomic<std::int64_t>& parkMs();

    // Made on first use and never destroyed: a parked thread may still wait on it
    // while the program ends. A child process made by fork has none of the
    // parent's threads: it forgets the parked ones (without allocating, which is
    // not safe there) and makes a pool of its own if it ever needs one.
    static ReadAheadThreads& get();
    static std::atomic<ReadAheadThreads*>& current();

    // Leaves the parked threads; false when a decoder took `w` meanwhile.
    bool retire(const Worker* w);

    static void loop(WorkerPtr w);

    std::mutex m_;
    std::vector<WorkerPtr> parked_;
};

}  // namespace rv::avi
