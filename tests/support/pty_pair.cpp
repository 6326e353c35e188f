/*
 * Runs socat as a child process that links two pseudo-terminals inside a scratch folder, then
 * keeps the controller's end open for writing. The constructor never throws: each failed step
 * stores a reason in failure_ and returns, leaving controller_ at -1. send writes on the calling
 * thread, while sendWhileServing writes from a second thread as this one pumps Qt events.
 * pullAway, which the destructor also runs, stops socat and closes the descriptor, and after that
 * send returns false.
 */
#include "tests/support/pty_pair.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <fcntl.h>

#include <atomic>
#include <thread>
#include <unistd.h>

namespace rvtest {

// done is checked before each pass, so a condition that already holds returns at once. Each pass
// runs events for at most 20 ms and then sleeps 1 ms.
bool processEventsUntil(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 30000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

// Takes no condition and always spends the whole pause, which is checked between passes, so it can
// overrun by one pass.
void processEventsFor(std::chrono::milliseconds pause) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < pause.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
}

PtyPair::PtyPair() {
    // socat makes both links itself under these names, so the paths exist only after it has run
    // for a while.
    const auto controller = dir_.path() / "controller";
    socat_.setProgram(QStringLiteral("socat"));
    socat_.setArguments({QString::fromStdString("pty,rawer,link=" + controller.string()),
                         QString::fromStdString("pty,rawer,link=" + portEnd())});
    socat_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    socat_.start();
    // A failed start leaves controller_ at -1, so send returns false and pullAway has nothing to
    // close.
    if (!socat_.waitForStarted(10000)) {
        failure_ = "socat does not start (scripts/install-deps installs it)";
        return;
    }
    // The wait runs events rather than blocking, and it gives up after 30 s.
    if (!processEventsUntil([&] {
            return std::filesystem::exists(controller) && std::filesystem::exists(portEnd());
        })) {
        failure_ = "socat made no pseudo-terminals";
        return;
    }
    // Held open for the pair's life: the last close of an end would end socat.
    controller_ = ::open(controller.c_str(), O_WRONLY | O_NOCTTY);
    // failure_ stays empty only when all three steps succeeded.
    if (controller_ < 0) failure_ = "the controller's end does not open";
}

PtyPair::~PtyPair() {
    pullAway();
}

bool PtyPair::send(const std::string& bytes) {
    if (controller_ < 0) return false;
    // The descriptor is opened blocking, so this call waits while nobody reads the port's end.
    // Only a write that takes every byte in one call returns true.
    return ::write(controller_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

bool PtyPair::sendWhileServing(const std::string& bytes) {
    // sent is atomic because this thread polls it while the sender sets it; whole is read only
    // after join.
    std::atomic<bool> sent{false};
    bool whole = false;
    std::thread sender([&] {
        whole = send(bytes);
        sent = true;
    });
    // On success the pumping lets the port's reader drain what the blocked writer pushes.
    const bool done = processEventsUntil([&] { return sent.load(); });
    if (!done) pullAway();  // the writer is stuck: hang the line up under it
    sender.join();
    return done && whole;
}

void PtyPair::pullAway() {
    if (socat_.state() != QProcess::NotRunning) {
        socat_.terminate();
        if (!socat_.waitForFinished(10000)) {
            socat_.kill();
            socat_.waitForFinished(10000);
        }
    }
    // Setting -1 makes a later call, such as the destructor's after an explicit pullAway, skip the
    // close.
    if (controller_ >= 0) ::close(controller_);
    controller_ = -1;
}

}  // namespace rvtest
