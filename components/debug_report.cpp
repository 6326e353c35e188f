/*
 * Implements the per-unit reporter and the program halt. report appends a numbered line to the
 * unit's debug file beside the program and then calls the raise function. check turns a nonzero
 * code into such a report followed by a halt. The halt hooks and the folder override are
 * function-local statics shared by every reporter. Because the first report of a run truncates the
 * file, count_ decides whether a line starts a new file or is appended.
 */
#include "components/debug_report.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <unistd.h>

#include "platform/text.h"

namespace rv {
namespace {

std::filesystem::path& directoryOverride() {
    static std::filesystem::path p;
    return p;
}

struct Hooks {
    std::mutex mutex;
    std::map<int, std::function<void()>> hooks;
    int next = 1;
};

Hooks& hooks() {
    static Hooks h;
    return h;
}

}  // namespace

DebugReporter::DebugReporter(std::string fileName, std::string unit,
                             std::function<void(const std::string&)> raise)
    : fileName_(std::move(fileName)), unit_(std::move(unit)), raise_(std::move(raise)) {}

void DebugReporter::setFlags(bool halt, bool debugFile, bool except) {
    halt_ = halt;
    debug_ = debugFile;
    except_ = except;
}

void DebugReporter::report(const std::string& text) {
    if (debug_) {
        auto path = programDirectory() / fileName_;
        // The first line of a run (count_ 0, also after resetCount) opens with "wb" and empties
        // the file left by an earlier run; later lines append.
        std::FILE* f = std::fopen(path.c_str(), count_ == 0 ? "wb" : "ab");
        if (!f) throw std::runtime_error("cannot open " + path.string());
        ++count_;
        char number[16];
        // "%.5d" pads to five digits, so the third line reads "debug#00003 ... text".
        std::snprintf(number, sizeof number, "%.5d", count_);
        std::string line = "debug#" + std::string(number) + " ... " + text + "\r\n";
        bool ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
        // fclose runs even after a failed write, so the file is closed before the error is thrown.
        ok = std::fclose(f) == 0 && ok;
        if (!ok) throw std::runtime_error("cannot write " + path.string());
    }
    // raise_ throws, so under the except flag check never reaches haltIfSet: the exception comes
    // instead of the halt.
    if (except_) raise_(text);
}

std::int32_t DebugReporter::check(std::int32_t code, const std::string& text) {
    if (code == 0) return 0;
    char suffix[32];
    // The code is printed as unsigned hex, so -1 gives the suffix "(Error Code(FFFFFFFF))".
    std::snprintf(suffix, sizeof suffix, "(Error Code(%X))", static_cast<unsigned>(code));
    std::string full = text + suffix;
    report(full);
    haltIfSet(full);
    return code;
}

void DebugReporter::haltIfSet(const std::string& text) {
    if (halt_) haltProgram(unit_, text);
}

void haltProgram(std::string_view unit, const std::string& text) {
    std::map<int, std::function<void()>> todo;
    {
        std::lock_guard lock(hooks().mutex);
        // The hooks are taken out under the lock and run without it, so a hook may add or remove
        // hooks without deadlock, and each runs once, in id (registration) order.
        todo.swap(hooks().hooks);
    }
    for (auto& [id, hook] : todo) {
        // A throwing hook is ignored so that the remaining hooks still run and the exit still
        // happens.
        try {
            hook();
        } catch (...) {
        }
    }
    std::string line = std::string(unit) + ": " + cp932ToUtf8(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    // No static destructor runs: a thread that no hook stopped cannot race
    // with the teardown.
    std::fflush(nullptr);
    std::_Exit(1);
}

int addHaltHook(std::function<void()> hook) {
    std::lock_guard lock(hooks().mutex);
    int id = hooks().next++;
    hooks().hooks.emplace(id, std::move(hook));
    return id;
}

void removeHaltHook(int id) {
    std::lock_guard lock(hooks().mutex);
    hooks().hooks.erase(id);
}

std::filesystem::path programDirectory() {
    if (!directoryOverride().empty()) return directoryOverride();
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // When /proc/self/exe cannot be read, the current folder is used for the debug files.
    if (ec) return std::filesystem::current_path();
    return exe.parent_path();
}

void setProgramDirectory(const std::filesystem::path& dir) { directoryOverride() = dir; }

}  // namespace rv
