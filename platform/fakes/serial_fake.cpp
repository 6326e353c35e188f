/*
 * Simulates a serial port for tests. Open and Close flip a flag and run the after-open and
 * after-close callbacks. arrive queues bytes only while the port is open and reports how many
 * wait. Read drains them in order, and vanish closes.
 */
#include "platform/fakes/serial_fake.h"

namespace rv::serial {

bool FakePort::Open(std::string& error) {
    // A second Open of an open port succeeds without counting it, recording settings or running
    // the callback.
    if (open_) return true;
    if (!refuseOpen.empty()) {
        error = refuseOpen;
        return false;
    }
    open_ = true;
    ++opens;
    openedWith = settings;
    if (OnAfterOpen) OnAfterOpen();
    return true;
}

void FakePort::Close() {
    if (!open_) return;
    open_ = false;
    // Closing drops characters not yet read, so a reopened port starts with nothing waiting.
    waiting_.clear();
    if (OnAfterClose) OnAfterClose();
}

std::string FakePort::Read(std::size_t count) {
    std::string out = waiting_.substr(0, count);
    // Asking for more than waits returns only what there is; an empty queue gives an empty string.
    waiting_.erase(0, out.size());
    return out;
}

void FakePort::arrive(const std::string& bytes) {
    if (!open_ || bytes.empty()) return;
    waiting_ += bytes;
    if (OnRxChar) OnRxChar(waiting_.size());
}

void FakePort::vanish() { Close(); }

}  // namespace rv::serial
