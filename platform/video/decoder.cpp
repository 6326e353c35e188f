#include "platform/video/decoder.h"

#include <algorithm>
#include <atomic>

namespace rv {

using avi::FramePtr;
using avi::Decoding;
using avi::kMaxPixels;
using avi::kMaxSide;
using avi::openSource;
using avi::ReadAheadThreads;
using avi::SpareScalers;

AviFrameDecoder::Impl::~Impl() {
    if (worker) {
        {
            std::lock_guard g(m);
            quit = true;
            giveUp = true;  // a window being decoded is not waited for
        }
        wake.notify_all();
        ReadAheadThreads::finish(worker);
    }
    SpareScalers::give(sws, swsKey);
}

bool AviFrameDecoder::Impl::fromQueue(int32_t n, FramePtr& out) {
    if (!queue.empty() && queue.back().pic.display < n) queue.clear();  // all passed: room for more
    if (queue.empty() || queue.front().pic.display > n) return false;
    while (queue.front().pic.display < n) queue.pop_front();
    // A frame the worker skipped: the caller decodes it.
    if (queue.front().pic.display != n && queue.front().skipped) return false;
    // A frame the run passed over gives no picture. Only a run that started
    // at the frame's own key may have left it out: the caller decodes that
    // one again, from the key before.
    if (queue.front().pic.display != n) {
        const int ki = src->file->keyIndexAtOrBefore(n);
        if (ki != 0 && queuedAtAnchor && queuedRunKey == ki) return false;
        out = nullptr;
        return true;
    }
    out = std::move(queue.front().pic.frame);
    queue.pop_front();
    return true;
}

void AviFrameDecoder::Impl::run() {
    std::unique_lock lk(m);
    for (;;) {
        wake.wait(lk, [&] { return quit || (!callerDecodes && (fillWanted || (ahead && queue.size() < depth()))); });
        if (quit) return;
        decoding = true;
        if (fillWanted) {
            fillWanted = false;
            filling = true;
            const int32_t lo = fillLo, hi = fillHi;
            lk.unlock();
            src->run->fill(lo, hi, [&] {
                std::lock_guard g(m);
                done.notify_all();
            });
            lk.lock();
            filling = false;
            decoding = false;
            giveUp = false;
            done.notify_all();
            continue;
        }
        const int32_t want = aim();
        lk.unlock();
        Decoding::Pic p;
        const bool got = want >= 0 ? src->run->nextAt(want, p) : src->run->next(p);
        const int runKey = src->run->runKey;
        const bool atAnchor = src->run->startAtAnchor;
        lk.lock();
        decoding = false;
        if (got) {
            const bool skipped = want >= 0 && p.display > tail + 1;
            tail = int32_t(p.display);
            queuedRunKey = runKey;
            queuedAtAnchor = atAnchor;
            queue.push_back({std::move(p), skipped});
        } else {
            ahead = false;
        }
        done.notify_all();
    }
}

int32_t AviFrameDecoder::Impl::leastStep() const {
    return steps.empty() ? 0 : *std::min_element(steps.begin(), steps.end());
}

size_t AviFrameDecoder::Impl::depth() const { return leastStep() >= 3 ? 2 : kAhead; }

int32_t AviFrameDecoder::Impl::aim() const {
    // The frame the caller waits for or has asked, first.
    if (waitingFor > tail) return waitingFor;
    if (asked > tail) return asked;
    // One step short: a train that slows a little still finds its next frame.
    const int32_t least = leastStep();
    const int32_t want = least >= 3 ? src->file->resolve(asked + least - 1) : -1;
    return want > tail + 1 ? want : -1;
}

void AviFrameDecoder::Impl::planFill(int32_t n) {
    if (fillWanted || filling || !src->kept.backingUp()) return;
    const size_t picture = src->kept.pictureBytes();
    if (picture == 0) return;
    const int64_t room = int64_t(avi::keptPictureRoom().load() / picture);
    // The frames kept from n down without a gap are in hand; once they are
    // down to half the room, the window before them fills the rest.
    int32_t low = n;
    int64_t inHand = 1;
    for (int32_t t = n - 1; t >= 0 && inHand <= room; --t) {
        if (!src->file->hasPicture(t)) continue;
        if (!src->kept.has(t)) break;
        low = t;
        ++inHand;
    }
    int32_t hi = low - 1;
    while (hi >= 0 && !src->file->hasPicture(hi)) --hi;
    const int64_t window = room - inHand - 1;
    if (hi < 0 || 2 * inHand > room || window < 1) return;
    fillLo = int32_t(std::max<int64_t>(0, hi - window + 1));
    fillHi = hi;
    fillWanted = true;
    ahead = false;
    wake.notify_all();
}

bool AviFrameDecoder::Impl::walkInstead() {
    std::unique_lock lk(m);
    ahead = false;
    done.wait(lk, [&] { return !decoding; });
    queue.clear();
    tail = -1;
    auto walked = openSource(file, nullptr, avi::Descriptor(), streamIndex, src->file->length, true);
    if (!walked) return false;
    src = std::move(walked);
    if (worker) connectRun();
    return true;
}

void AviFrameDecoder::Impl::connectRun() {
    src->run->giveUp = &giveUp;
    src->run->pace = &pace;
}

FramePtr AviFrameDecoder::Impl::fetch(int32_t n) {
    if (!worker) return src->run->picture(n);
    std::unique_lock lk(m);
    const int32_t step = asked >= 0 ? n - asked : 0;
    if (step < 1 || step > kMostStep) steps.clear();
    else steps.push_back(step);
    if (steps.size() > 4) steps.pop_front();
    asked = n;
    pace = leastStep();
    FramePtr f;
    for (;;) {
        if (fromQueue(n, f)) {
            wake.notify_all();
            return f;
        }
        // A kept picture needs no decode, whatever the worker does meanwhile.
        if ((f = src->kept.picture(n))) {
            planFill(n);
            return f;
        }
        if (!decoding) break;
        if (filling) {
            // A frame of the window being decoded comes with it; for any other
            // the worker stops after its picture.
            if (n >= fillLo && n <= fillHi && !giveUp) {
                done.wait(lk);
                continue;
            }
            giveUp = true;
        }
        // A frame a little ahead of a straight play is decoded next, or may
        // be the one being decoded: wait for it. Anything else waits only for
        // the picture being decoded now.
        if (ahead && n > tail && n - tail <= kMostStep) {
            waitingFor = n;
        } else {
            ahead = false;
        }
        done.wait(lk);
        waitingFor = -1;
    }
    queue.clear();
    fillWanted = false;
    const bool stepOn = n > tail && n - tail <= kMostStep;
    callerDecodes = true;
    lk.unlock();
    f = src->run->picture(n);
    lk.lock();
    callerDecodes = false;
    tail = n;
    // The worker reads ahead in a straight play only: after a jump the next
    // frame asked for may be anywhere, and a picture being decoded ahead would
    // hold it up. A step on from the jump starts reading ahead again.
    ahead = stepOn && src->run->goesOn();
    if (f) planFill(n);
    wake.notify_all();
    return f;
}
AviFrameDecoder::AviFrameDecoder() : impl_(std::make_unique<Impl>()) {}
AviFrameDecoder::~AviFrameDecoder() = default;

std::chrono::milliseconds setReadAheadParkTime(std::chrono::milliseconds t) { return ReadAheadThreads::setParkTime(t); }

std::atomic<int64_t>& avi::readAheadLeastPixels() {
    static std::atomic<int64_t> least{int64_t(640) * 480};
    return least;
}

int64_t setReadAheadLeastPixels(int64_t pixels) {
    return avi::readAheadLeastPixels().exchange(std::max<int64_t>(pixels, 0));
}

std::unique_ptr<AviFrameDecoder> AviFrameDecoder::open(const AviStream& stream, bool readAhead, int32_t* result) {
    if (result) *result = kAviErrNoStream;
    if (stream.type() != AviStreamType::Video) return nullptr;
    auto src = openSource(stream.impl_->file, std::move(stream.impl_->demuxer), std::move(stream.impl_->chunks),
                          stream.impl_->streamIndex, stream.length(), false, result, std::move(stream.impl_->walked));
    if (!src) return nullptr;
    std::unique_ptr<AviFrameDecoder> d(new AviFrameDecoder);
    d->impl_->src = std::move(src);
    d->impl_->file = stream.impl_->file;
    d->impl_->streamIndex = stream.impl_->streamIndex;
    // Without a thread the decoder decodes on the caller's thread.
    const AVCodecParameters* par = d->impl_->src->file->params;
    if (readAhead && int64_t(par->width) * par->height >= avi::readAheadLeastPixels().load()) {
        d->impl_->connectRun();
        d->impl_->worker = ReadAheadThreads::run([impl = d->impl_.get()] { impl->run(); });
    }
    return d;
}

bool AviFrameDecoder::decode(int32_t n) {
    Impl& s = *impl_;
    int32_t t = s.src->file->resolve(n);
    if (t >= 0 && t == s.shownIdx && s.shown && !s.src->file->lied) return true;  // the same picture again
    s.dibIdx = -1;
    s.shown.reset();
    s.shownIdx = -1;
    if (t >= 0) s.src->kept.aim(t);
    FramePtr f = t >= 0 && !s.src->file->lied ? s.fetch(t) : nullptr;
    // The index lied about a chunk: the frames as a walk over the file's chunks
    // lists them, from now on.
    if (s.src->file->lied && s.walkInstead()) {
        t = s.src->file->resolve(n);
        if (t >= 0) s.src->kept.aim(t);
        f = t >= 0 ? s.fetch(t) : nullptr;
    }
    if (!f || f->width <= 0 || f->height <= 0 || f->width > kMaxSide || f->height > kMaxSide ||
        int64_t(f->width) * f->height > kMaxPixels)
        return false;
    s.shown = std::move(f);
    s.shownIdx = t;
    return true;
}

bool AviFrameDecoder::holding() const { return impl_->shown != nullptr; }
int AviFrameDecoder::pictureWidth() const { return impl_->shown ? impl_->shown->width : 0; }
int AviFrameDecoder::pictureHeight() const { return impl_->shown ? impl_->shown->height : 0; }

bool AviFrameDecoder::framesExact() const { return impl_->src->file->exact; }

int32_t AviFrameDecoder::framesInFile() const {
    return int32_t(std::min<size_t>(impl_->src->file->table.chunks.size(), size_t(INT32_MAX)));
}

int64_t AviFrameDecoder::chunksDecoded() const { return impl_->src->chunksFed.load(); }

bool AviFrameDecoder::keeps(int32_t n) const {
    const int32_t t = impl_->src->file->resolve(n);
    return t >= 0 && impl_->src->kept.has(t);
}

size_t AviFrameDecoder::keptBytes() const { return impl_->src->kept.bytes(); }

size_t setKeptPictureBytes(size_t bytes) { return avi::keptPictureRoom().exchange(bytes); }

}  // namespace rv
