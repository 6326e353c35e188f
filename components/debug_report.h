#pragma once
// The error reporter shared by the sound and input components. Each unit has
// one reporter with its own debug file, exception class and three flags,
// which every instance of the unit shares (the last instance to set them
// wins).
//
// Texts are in the program's code page (CP932 bytes): messages come from
// UTF-8 literals converted once, file names from the data files as they are.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace rv {

class DebugReporter {
public:
    // `fileName`: the debug file beside the program ("ddsd.debug").
    // `raise`: throws the unit's exception with a CP932 text; must not return.
    // `unit`: the unit's name for the line on stderr when the program halts.
    DebugReporter(std::string fileName, std::string unit, std::function<void(const std::string&)> raise);

    void setFlags(bool halt, bool debugFile, bool except);
    bool haltFlag() const { return halt_; }
    bool debugFlag() const { return debug_; }
    bool exceptFlag() const { return except_; }
    // Lines written to the debug file in this run.
    std::int32_t reportCount() const { return count_; }

    // The debug line (when its flag is set), then the exception (when its
    // flag is set).
    void report(const std::string& cp932Text);
    // Code 0: nothing. Otherwise reports the text with the suffix
    // "(Error Code(%X))" and then halts when the halt flag is set.
    std::int32_t check(std::int32_t code, const std::string& cp932Text);
    // Ends the program when the halt flag is set.
    void haltIfSet(const std::string& cp932Text);

    // For tests: forget the lines of this run, as at program start.
    void resetCount() { count_ = 0; }

private:
    std::string fileName_;
    std::string unit_;
    std::function<void(const std::string&)> raise_;
    bool halt_ = false;
    bool debug_ = false;
    bool except_ = false;
    std::int32_t count_ = 0;
};

// Ends the program after an error: runs the halt hooks (the timer threads
// stop first), writes one line to stderr and exits at once with status 1.
[[noreturn]] void haltProgram(std::string_view unit, const std::string& cp932Text);

// Registers something to do before a halt ends the program (stopping timer
// threads). The returned id removes it again.
int addHaltHook(std::function<void()> hook);
void removeHaltHook(int id);

// The folder of the program file, where the debug files go.
std::filesystem::path programDirectory();
// For tests: use another folder; an empty path restores the program's.
void setProgramDirectory(const std::filesystem::path& dir);

}  // namespace rv
