#pragma once
// The calibration walk: sixteen presses of the form's button take one sample
// of the controller per handle position (power notches 0 to 5, brake notches
// 1 to 8 and the emergency position), warn about positions that report the
// same pattern and, after a confirmation, write the sixteen patterns to the
// registry. Pure logic: the form supplies the memos, the button caption, the
// message boxes and the samples.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "components/controller_sample.h"
#include "platform/controller_patterns.h"
#include "platform/registry.h"

namespace rv::setup {

// One reading of the controller, taken as the simulator takes it.
using Sample = ControllerSample;
using rv::brakePattern;
using rv::powerPattern;
using rv::sampleController;

// What the walk shows, asks and reads, in UTF-8.
class CalibrationView {
public:
    virtual ~CalibrationView() = default;
    virtual void addPrompt(const std::string& line) = 0;
    virtual void addLog(const std::string& line) = 0;
    virtual void setButtonCaption(const std::string& caption) = 0;
    virtual Sample takeSample() = 0;
    // Whether the input has a controller to sample.
    virtual bool controllerAttached() { return true; }
    virtual void showMessage(const std::string& text) = 0;
    // True for Yes.
    virtual bool confirm(const std::string& question) = 0;
    virtual void showError(const std::string& text) = 0;
};

// Where the patterns go.
class PatternTable {
public:
    virtual ~PatternTable() = default;
    // Opens the key, creating it when missing; false when that cannot be done.
    virtual bool open() = 0;
    // Throws RegistryError, whose text names the value, when it cannot be written.
    virtual void write(const char* name, std::int32_t value) = 0;
    virtual void close() = 0;
    // After open: what kept the table from being read whole and where the old
    // file is kept before the write, for the user (UTF-8); empty when nothing.
    virtual std::string problem() const { return {}; }
    // After open, whether or not it worked: why nothing is to be written (a
    // store the user made read-only), for the user (UTF-8); empty when the
    // table may be written.
    virtual std::string readOnly() const { return {}; }
};

// The patterns' key in the current user's registry file.
class RegistryPatternTable : public PatternTable {
public:
    explicit RegistryPatternTable(std::filesystem::path file = Registry::userFile());
    bool open() override;
    void write(const char* name, std::int32_t value) override;
    void close() override;
    std::string problem() const override { return problem_; }
    std::string readOnly() const override { return readOnly_; }

private:
    Registry registry_;
    std::string problem_;
    std::string readOnly_;
};

class CalibrationWalk {
public:
    CalibrationWalk(CalibrationView& view, PatternTable& table);

    // One press of the button.
    void press();

    // Which press comes next; 0 when no walk is running.
    std::int32_t CalibStep = 0;
    std::int32_t SampleX = 0;
    std::int32_t SampleY = 0;
    std::int32_t SampleButtonsA = 0;
    std::int32_t SampleButtonsB = 0;
    // Power notches 0 to 5, then brake notches 0 to 8 and the emergency position.
    std::array<std::int32_t, 16> ControllerPatterns{};

private:
    void finish();
    void warnDuplicates(const char* kind, int first, int count);
    // False when the patterns could not be written (a read-only store, left
    // as the user made it, is not a failure).
    bool writePatterns();

    CalibrationView& view_;
    PatternTable& table_;
};

}  // namespace rv::setup
