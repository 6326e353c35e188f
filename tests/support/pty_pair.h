#pragma once
// Two linked pseudo-terminals (socat): the simulator's serial port opens one
// end, the test plays the controller on the other. Pulling the pair away ends
// socat, so the port's end hangs up like a pulled cable.
#include <QProcess>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/temp_dir.h"

namespace rvtest {

class PtyPair {
public:
    PtyPair();
    ~PtyPair();

    // Empty when the pair is up; otherwise why not.
    const std::string& failure() const { return failure_; }
    // The end the port opens (a link to the pseudo-terminal).
    std::string portEnd() const { return (dir_.path() / "port").string(); }

    // The controller sends bytes.
    bool send(const std::string& bytes);
    // Sends more than the lines hold at once: from a thread of its own, while
    // this one runs the event loop so that the port reads. False when not all
    // were taken (the pair is then pulled away).
    bool sendWhileServing(const std::string& bytes);
    // Ends socat: the port's end hangs up.
    void pullAway();

private:
    TempDir dir_;
    QProcess socat_;
    int controller_ = -1;
    std::string failure_;
};

// Runs the event loop until `done` holds or 30 seconds have passed (a
// deadline that a loaded machine does not reach); returns whether it holds.
bool processEventsUntil(const std::function<bool()>& done);
// Runs the event loop for a while (the pause of a scenario, not a wait for a result).
void processEventsFor(std::chrono::milliseconds pause);

}  // namespace rvtest
