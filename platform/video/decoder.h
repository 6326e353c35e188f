#pragma once
// What a frame decoder holds: its decoding side, the held picture and its
// conversions, and the read-ahead worker with its queue.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/vfw.h"
#include "platform/video/conversion.h"
#include "platform/video/source.h"
#include "platform/video/read_ahead.h"

namespace rv {

struct AviFrameDecoder::Impl {
    std::unique_ptr<avi::Source> src;
    avi::FramePtr shown;  // the held picture
    int32_t shownIdx = -1;
    SwsContext* sws = nullptr;
    avi::ScalerKey swsKey;
    std::vector<uint8_t> dib;
    int64_t dibIdx = -1;
    std::unique_ptr<uint8_t[]> converted;  // the last conversion into rows of unknown length, padded
    size_t convertedSize = 0;

    SwsContext* scalerFor(AviPixels pixels, int width, int height);

    // Read-ahead: a worker thread keeps up to kAhead numbered pictures of the
    // current run queued. One side at a time holds the run (`src->run`): the
    // worker while it decodes (`decoding`), else the caller. A frame that is neither queued nor being
    // decoded is decoded by the caller itself; that empties the queue (a jump
    // cancels what is ahead), and the worker goes on from there when the caller
    // steps on.
    static constexpr size_t kAhead = 3;
    avi::ReadAheadThreads::WorkerPtr worker;
    std::mutex m;
    std::condition_variable wake, done;
    bool quit = false;
    bool ahead = false;            // the run goes on: decode into the queue
    bool decoding = false;         // the worker is decoding the next picture
    bool callerDecodes = false;    // the caller is decoding a frame itself
    struct Ahead {
        avi::Decoding::Pic pic;
        bool skipped;              // the worker skipped the frames between it and the one before
    };
    std::deque<Ahead> queue;
    int32_t tail = -1;             // the last frame the run queued or gave the caller
    // The key the run that queued the pictures started at, and whether its
    // pictures are numbered from there.
    int queuedRunKey = 0;
    bool queuedAtAnchor = true;
    // A straight play faster than the film: the caller's last frame and how far
    // it stepped on each of the last times. From three frames a step on, the
    // worker decodes two pictures ahead from one step short of the least of
    // them, dropping what nothing refers to before; a frame the caller waits
    // for it decodes next.
    static constexpr int32_t kMostStep = 8;
    int32_t asked = -1;
    std::deque<int32_t> steps;
    int32_t waitingFor = -1;
    int32_t leastStep() const;
    size_t depth() const;          // the pictures to queue
    // The frame the worker decodes toward next: -1 for the run's next one.
    int32_t aim() const;
    // Backing up: while the caller shows the pictures kept, the worker decodes the
    // frames fillLo..fillHi before them into the kept pictures.
    bool fillWanted = false;
    bool filling = false;
    int32_t fillLo = -1, fillHi = -1;
    std::atomic<bool> giveUp{false};  // the caller wants a frame outside the window
    std::atomic<int> pace{0};         // leastStep, for the run

    ~Impl();

    // Takes frame n from the front of the queue, dropping the pictures before it.
    bool fromQueue(int32_t n, avi::FramePtr& out);

    void run();

    avi::FramePtr fetch(int32_t n);

    // When the caller backs up and few of the frames before n are kept, has the
    // worker decode the window before them. Called with `m` held.
    void planFill(int32_t n);
    // What a decoder opened again on the file needs.
    std::filesystem::path file;
    int streamIndex = -1;
    // Makes the decoding side again from a walk over the file's chunks, for an
    // index found lying; false, keeping the old one, when that does not open.
    bool walkInstead();
    // Hands the run the worker's give-up flag and the caller's pace.
    void connectRun();
};

}  // namespace rv
