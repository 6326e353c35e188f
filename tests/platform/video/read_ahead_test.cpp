#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/vfw.h"
#include "tests/support/avi_checks.h"
#include "tests/support/avi_writer.h"
#include "tests/support/read_ahead_everywhere.h"
#include "tests/support/kept_room.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {

using rv::AviFrameDecoder;
using rv::AviStream;
using rv::AviStreamType;
using namespace rvtest;

// Threads of this process that run a decoder's read-ahead, found by their name.
int readAheadThreads() {
    int n = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        n += name == "avi read-ahead";
    }
    return n;
}

// Polls until exactly `n` such threads are left; false when that takes longer
// than 30 s.
bool readAheadThreadsComeTo(int n) {
    for (int i = 0; i < 3000; ++i) {
        if (readAheadThreads() == n) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}


// Backing up frame by frame over several groups, as a train backing in does, gives
// every frame the straight play's picture; while the caller shows the pictures just
// passed, the worker decodes the window before them, so that those frames show
// even when the file's chunks have gone meanwhile.
TEST(AviReadAheadThread, DecodesTheWindowBeforeTheKeptPicturesWhileTheCallerBacksUp) {
    struct Case {
        const char* name;
        rvtest::AviSpec shape;
    };
    for (const Case& c : {Case{"H264", groupsOf("libx264", 10, 70, 3, true)},
                          Case{"H264OpenGroups", groupsOf("libx264", 10, 70, 3, false)},
                          Case{"Mpeg4OpenGroups", groupsOf("mpeg4", 10, 70, 2, false)},
                          Case{"Mjpeg", groupsOf("mjpeg", 1, 70, 0, true)}}) {
        SCOPED_TRACE(c.name);
        if (!rvtest::aviEncoderAvailable(c.shape.encoder)) continue;
        PlayedFile played;
        ASSERT_TRUE(writeAndPlay(c.shape, played));
        const auto& [dir, file, stream, straight] = played;
        // Room for 40 pictures: each window before is smaller than the file.
        const size_t picture = rvtest::keptBytesOfAPicture(file);
        ASSERT_GT(picture, 0u);
        rvtest::KeptRoom room(40 * picture + picture / 2);
        {
            auto decoder = AviFrameDecoder::open(*stream, /*readAhead=*/true);
            ASSERT_TRUE(decoder);
            for (int n = 0; n < 70; ++n) expectStraightFrame(*decoder, straight, n, n - 1);
            for (int n = 68; n >= 0; --n) expectStraightFrame(*decoder, straight, n, n + 1);
        }
        // A jump to the end and a step back; once the worker has decoded the
        // frames before those the jump passed, they show from what it kept.
        auto decoder = AviFrameDecoder::open(*stream, /*readAhead=*/true);
        ASSERT_TRUE(decoder);
        expectStraightFrame(*decoder, straight, 69, -1);
        expectStraightFrame(*decoder, straight, 68, 69);
        ASSERT_TRUE(rvtest::waitUntil([&] {
            for (int n = 40; n < 68; ++n)
                if (!decoder->keeps(n)) return false;
            return true;
        })) << "the window before";
        ASSERT_GT(rvtest::wipeVideoChunks(file), 60);
        for (int n = 67; n >= 40; --n) expectStraightFrame(*decoder, straight, n, n + 1);
    }
}

// Parked read-ahead threads stay for as long as this lives (however slowly the
// test runs), and end after `ms` once it is gone.
struct ParkedThreadsHeld {
    std::chrono::milliseconds before = rv::setReadAheadParkTime(std::chrono::hours(1));
    ~ParkedThreadsHeld() { rv::setReadAheadParkTime(before); }
    void release(std::chrono::milliseconds ms) { rv::setReadAheadParkTime(ms); }
};

// A closing decoder parks its read-ahead thread for the next decoder; decoders
// open at the same time have a thread each; parked threads end by themselves.
// Every frame stays exact on a thread that served another decoder before.
TEST(AviReadAheadThread, ThreadsAreParkedForTheNextDecoderAndEndWhenUnused) {
    rvtest::TempDir dir;
    rvtest::RawAviSpec raw;
    const auto file = dir.write("raw.avi", rvtest::rawNumberedAvi(raw));
    auto stream = AviStream::openFromFile(file, AviStreamType::Video, 0);
    ASSERT_TRUE(stream);
    auto play = [&](AviFrameDecoder& decoder, int k) {
        const uint8_t* dib = decoder.getFrame(k);
        ASSERT_TRUE(dib) << k;
        expectExactFrame(dib, decoder.frameBytes(), k, raw.width, raw.height);
    };
    ASSERT_TRUE(readAheadThreadsComeTo(0)) << "threads of earlier decoders";
    ParkedThreadsHeld held;

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto decoder = AviFrameDecoder::open(*stream, /*readAhead=*/true);
        ASSERT_TRUE(decoder);
        for (int k : {0, 1, 2, 3, 9, 10, 4, 11}) play(*decoder, k);
        EXPECT_EQ(readAheadThreads(), 1);
    }
    EXPECT_EQ(readAheadThreads(), 1) << "parked";
    {
        auto first = AviFrameDecoder::open(*stream, true);
        auto second = AviFrameDecoder::open(*stream, true);
        ASSERT_TRUE(first && second);
        for (int k = 0; k < raw.frames; ++k) {
            play(*first, k);
            play(*second, raw.frames - 1 - k);
        }
        EXPECT_EQ(readAheadThreads(), 2);
    }
    EXPECT_EQ(readAheadThreads(), 2) << "both parked";
    held.release(std::chrono::milliseconds(20));
    EXPECT_TRUE(readAheadThreadsComeTo(0)) << "parked threads end";
    auto later = AviFrameDecoder::open(*stream, true);
    ASSERT_TRUE(later);
    for (int k : {5, 6, 0}) play(*later, k);
    EXPECT_EQ(readAheadThreads(), 1) << "a new thread";
}

// Videos of fewer pixels than 640 x 480 decode on the caller's thread even when
// the caller asks for read-ahead; from that size on a worker reads ahead.
TEST(AviReadAheadThread, SmallVideosDecodeOnTheCallersThread) {
    struct Least {
        int64_t before = rv::setReadAheadLeastPixels(int64_t(640) * 480);
        ~Least() { rv::setReadAheadLeastPixels(before); }
    } least;
    rvtest::TempDir dir;
    ASSERT_TRUE(readAheadThreadsComeTo(0)) << "threads of earlier decoders";
    ParkedThreadsHeld held;
    struct Case {
        int width, height, threads;
    };
    for (const Case c : {Case{639, 480, 0}, Case{640, 479, 0}, Case{640, 480, 1}, Case{1280, 720, 1}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        rvtest::RawAviSpec raw;
        raw.width = c.width;
        raw.height = c.height;
        raw.frames = 3;
        const auto file = dir.write("raw.avi", rvtest::rawNumberedAvi(raw));
        auto stream = AviStream::openFromFile(file, AviStreamType::Video, 0);
        ASSERT_TRUE(stream);
        auto decoder = AviFrameDecoder::open(*stream, /*readAhead=*/true);
        ASSERT_TRUE(decoder);
        for (int k : {0, 1, 2, 0}) {
            const uint8_t* dib = decoder->getFrame(k);
            ASSERT_TRUE(dib) << k;
            expectExactFrame(dib, decoder->frameBytes(), k, raw.width, raw.height);
        }
        EXPECT_EQ(readAheadThreads(), c.threads);
    }
}

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

// A child made by fork while a thread is parked has no such thread: it plays a
// video with read-ahead on a thread of its own and closes it.
TEST(AviForkedChild, DoesNotWaitForTheParentsParkedReadAhead) {
    if (kThreadSanitizer) GTEST_SKIP() << "ThreadSanitizer does not let a child of a process with threads start one";
    rvtest::TempDir dir;
    rvtest::RawAviSpec raw;
    const auto file = dir.write("raw.avi", rvtest::rawNumberedAvi(raw));
    auto stream = AviStream::openFromFile(file, AviStreamType::Video, 0);
    ASSERT_TRUE(stream);
    ParkedThreadsHeld held;
    {
        auto decoder = AviFrameDecoder::open(*stream, /*readAhead=*/true);
        ASSERT_TRUE(decoder);
        for (int k : {0, 1, 2}) ASSERT_TRUE(decoder->decode(k)) << k;
    }
    ASSERT_GE(readAheadThreads(), 1) << "parked";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 0;
        {
            auto decoder = AviFrameDecoder::open(*stream, true);
            if (!decoder) code = 2;
            for (int k : {0, 1, 2, 3, 9, 4}) {
                if (decoder && !decoder->decode(k)) code = 3;
            }
        }  // ends the read-ahead: waits for the thread's job to return
        ::_exit(code);
    }
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 3000 && done == 0; ++i) {
        done = ::waitpid(child, &status, WNOHANG);
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the child hangs";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
