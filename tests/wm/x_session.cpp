/*
 * Starts an Xvfb server and openbox as child processes and polls over xcb until both can be used,
 * then answers questions about where windows sit on that server. XSession::start spawns the
 * server, reads its display number from a pipe, spawns openbox with a home inside the session's
 * temp directory, and then calls waitForWindowManager. That wait first checks that openbox names
 * its check window, then maps probe windows until one is reparented. stop ends openbox before the
 * server and can run any number of times. XWindows keeps a separate xcb connection and builds
 * frames, client rectangles and screen grabs by walking the window tree and reading geometry and
 * image replies.
 */
#include "tests/wm/x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace rvtest {
namespace {

using Clock = std::chrono::steady_clock;
// Generous: a busy machine may start an X server slowly.
constexpr auto kStartDeadline = std::chrono::seconds(60);

// Starts a program with its output in `log`; it gets SIGTERM when this
// process dies, so no server outlives a crashed test program.
int spawn(const std::vector<std::string>& args, const std::string& log, const std::vector<std::string>& env,
          int keepFd = -1) {
    // The parent's pid is taken before the fork so the child can tell whether the parent died
    // before the death signal was armed.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    // The parent returns the child's pid, or -1 if fork failed; everything below runs only in the
    // child.
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent had already died before prctl took effect, SIGTERM would never arrive, so the
    // child quits at once.
    if (getppid() != parent) _exit(127);
    // Append mode lets Xvfb and openbox share the one log file.
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
    }
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    // Inherited descriptors 3 to 1023 are closed, except keepFd, which for Xvfb is the pipe's
    // write end that -displayfd writes the number to.
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != keepFd) close(fd);
    // putenv keeps the pointer it is given, so each entry is duplicated; the entries override the
    // inherited values of the same names.
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // execvp searches PATH and returns only on failure, which leaves exit status 127.
    execvp(argv[0], argv.data());
    _exit(127);
}

// WNOHANG makes this a non-blocking check; it is true only on the call that reaps the child.
bool exited(int pid) {
    int status;
    return waitpid(pid, &status, WNOHANG) == pid;
}

// Sends SIGTERM, polls every 10 ms for up to 20 s, then sends SIGKILL and waits blocking; setting
// pid to -1 makes a second call do nothing.
void end(int& pid) {
    // A pid of -1 also covers a failed fork, since spawn returns fork's -1.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!exited(pid)) {
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid = -1;
}

// only_if_exists is 0, so the atom is created if the server lacks it; a failed reply yields
// XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
}

// The window that a window manager names on the root as its own, or 0.
xcb_window_t managerCheck(xcb_connection_t* c, xcb_window_t root, xcb_atom_t check) {
    // Reads one WINDOW value; the 4-byte length check turns a missing property or a wrong type
    // into 0.
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t w = 0;
    if (r && xcb_get_property_value_length(r) == 4) std::memcpy(&w, xcb_get_property_value(r), 4);
    free(r);
    return w;
}

}  // namespace

// stop runs even if start failed partway, and it is harmless after an earlier stop.
XSession::~XSession() { stop(); }

bool XSession::start(std::string& error) {
    // Both processes write to this log, and logTail reads it back for error messages.
    const std::string log = (home_.path() / "x.log").string();
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        error = "no pipe for the X server's display number";
        return false;
    }
    // -displayfd: the server takes the first free display number and writes
    // it here once it accepts connections.
    server_ = spawn({"Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-screen", "0",
                     std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24", "-nolisten",
                     "tcp", "-noreset"},
                    log, {}, pipeFds[1]);
    // The parent's copy of the write end must be closed so that read sees end of file if Xvfb
    // exits without writing, instead of waiting out the deadline.
    close(pipeFds[1]);
    std::string number;
    const auto deadline = Clock::now() + kStartDeadline;
    // Reads until the number ends in a newline; "3\n" may arrive as "3" and then "\n".
    while (number.empty() || number.back() != '\n') {
        // The time left is recomputed on each pass, so partial reads together still stay within
        // kStartDeadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{pipeFds[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buf[16];
        const ssize_t n = read(pipeFds[0], buf, sizeof buf);
        // A read of 0 means the server closed the pipe or exited.
        if (n <= 0) break;
        number.append(buf, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
    // Without a newline there is no complete number; stop also ends a server that is still
    // running.
    if (number.empty() || number.back() != '\n') {
        error = "Xvfb gave no display number (scripts/install-deps installs xvfb)" + logTail();
        stop();
        return false;
    }
    // For example, "3\n" becomes ":3".
    number.pop_back();
    display_ = ":" + number;
    const std::string home = home_.path().string();
    // HOME and the XDG directories point into the session's temp directory, so openbox reads its
    // configuration from there.
    manager_ = spawn({"openbox", "--sm-disable"}, log,
                     {"DISPLAY=" + display_, "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                      "XDG_CACHE_HOME=" + home + "/cache", "XDG_DATA_HOME=" + home + "/data"});
    if (!waitForWindowManager(error)) {
        stop();
        return false;
    }
    return true;
}

// openbox is up when the root names its check window and that window names
// itself the same way.
bool XSession::waitForWindowManager(std::string& error) {
    // A connection used only for this wait; it is dropped before returning.
    xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        error = "no connection to the X server on " + display_ + logTail();
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t check = atom(c, "_NET_SUPPORTING_WM_CHECK");
    const auto deadline = Clock::now() + kStartDeadline;
    bool up = false;
    while (!up && Clock::now() < deadline && !exited(manager_)) {
        const xcb_window_t w = managerCheck(c, root, check);
        // The root's _NET_SUPPORTING_WM_CHECK names a window, and that window's own property must
        // name itself.
        up = w != 0 && managerCheck(c, w, check) == w;
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // And it takes in new windows: a probe window mapped now gets a frame.
    // openbox names its check window a moment before it redirects the maps
    // of new windows, and one mapped meanwhile stays without a frame for
    // good: each probe that gets none within a second makes way for a new one.
    bool framed = false;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // Probing starts only after the check window is confirmed and stops if openbox exits.
    while (up && !framed && Clock::now() < deadline && !exited(manager_)) {
        const xcb_window_t probe = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        xcb_map_window(c, probe);
        xcb_flush(c);
        // Each probe gets one second at most, never past the overall deadline.
        const auto probeEnd = std::min(deadline, Clock::now() + std::chrono::seconds(1));
        while (!framed && Clock::now() < probeEnd) {
            xcb_query_tree_reply_t* r = xcb_query_tree_reply(c, xcb_query_tree(c, probe), nullptr);
            // A parent other than the root means openbox reparented the probe into a frame.
            framed = r && r->parent != root;
            free(r);
            if (!framed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Each probe is destroyed whether or not it was framed, so none is left on the screen.
        xcb_destroy_window(c, probe);
        xcb_flush(c);
    }
    xcb_disconnect(c);
    // Also covers the case where the check window never appeared, since framed stays false then.
    if (!framed) error = "openbox did not come up on " + display_ + " (scripts/install-deps installs it)" + logTail();
    return framed;
}

// Returns the last 2000 bytes of the shared log, preceded by a newline; an empty or missing log
// gives an empty string.
std::string XSession::logTail() const {
    std::ifstream in(home_.path() / "x.log");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    if (text.size() > 2000) text = text.substr(text.size() - 2000);
    return text.empty() ? std::string() : "\n" + text;
}

// The window manager is ended first, while its server is still running.
void XSession::stop() {
    end(manager_);
    end(server_);
}

// xcb_connect returns a connection object even on failure, so it is disconnected and conn_ is set
// to null; each query then returns an empty result.
XWindows::XWindows(const std::string& display) {
    conn_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(conn_)) {
        xcb_disconnect(conn_);
        conn_ = nullptr;
    }
}

XWindows::~XWindows() {
    if (conn_) xcb_disconnect(conn_);
}

// Returns 0 when the query fails, for example for a destroyed window; root is written only on
// success.
unsigned long XWindows::parentOf(unsigned long window, unsigned long* root) {
    xcb_query_tree_reply_t* r = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, xcb_window_t(window)), nullptr);
    if (!r) return 0;
    const unsigned long parent = r->parent;
    *root = r->root;
    free(r);
    return parent;
}

// Climbs the tree until the parent is the root: for a chain client, openbox frame, root, w ends up
// as the frame.
QRect XWindows::frameOf(unsigned long window) {
    if (!conn_) return {};
    unsigned long root = 0;
    unsigned long w = window;
    unsigned long parent = parentOf(w, &root);
    while (parent && parent != root) {
        w = parent;
        parent = parentOf(w, &root);
    }
    // If w is still the window itself, the client is a direct child of the root and openbox has
    // not reparented it yet.
    if (!parent || w == window) return {};  // not reparented into a frame (yet)
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, xcb_window_t(w)), nullptr);
    // A frame that is not viewable counts as not shown, so frameShows keeps waiting.
    const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    free(a);
    if (!viewable) return {};
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, xcb_window_t(w)), nullptr);
    if (!g) return {};
    // x and y are already root coordinates because w is a child of the root; the border is added
    // on both sides, so a 640 x 480 frame with a border of 1 gives 642 x 482.
    const QRect frame(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
    free(g);
    return frame;
}

// Translating (0, 0) to the root gives the client's absolute place even inside a frame; the size
// comes from its geometry, without the border.
QRect XWindows::clientOf(unsigned long window) {
    if (!conn_) return {};
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, xcb_window_t(window)), nullptr);
    if (!g) return {};
    xcb_translate_coordinates_reply_t* t = xcb_translate_coordinates_reply(
        conn_, xcb_translate_coordinates(conn_, xcb_window_t(window), g->root, 0, 0), nullptr);
    QRect r;
    if (t) r = QRect(t->dst_x, t->dst_y, g->width, g->height);
    free(t);
    free(g);
    return r;
}

QImage XWindows::grab(const QRect& area) {
    if (!conn_ || area.isEmpty()) return {};
    // The image is read from the root window with all planes.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    xcb_get_image_reply_t* r = xcb_get_image_reply(
        conn_,
        xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(area.x()), int16_t(area.y()),
                      uint16_t(area.width()), uint16_t(area.height()), ~0u),
        nullptr);
    if (!r) return {};
    QImage img;
    // A 24-bit screen keeps 32 bits per pixel, blue first.
    if (r->depth == 24 && xcb_get_image_data_length(r) == area.width() * area.height() * 4)
        img = QImage(xcb_get_image_data(r), area.width(), area.height(), QImage::Format_RGB32).copy();
    free(r);
    return img;
}

}  // namespace rvtest
