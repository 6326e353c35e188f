#pragma once
// Stand-ins for what the calibration walk talks to: a view that records what
// it is shown and answers from a script, and a pattern table that records
// its writes and can refuse.
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "setup/calibration_walk.h"

namespace rvtest {

class RecordingView : public rv::setup::CalibrationView {
public:
    void addPrompt(const std::string& line) override { prompts.push_back(line); }
    void addLog(const std::string& line) override { logs.push_back(line); }
    void setButtonCaption(const std::string& c) override { caption = c; }
    rv::setup::Sample takeSample() override {
        ++samplesTaken;
        if (samples.empty()) return {};
        auto s = samples.front();
        samples.pop_front();
        return s;
    }
    void showMessage(const std::string& text) override { messages.push_back(text); }
    bool confirm(const std::string& question) override {
        questions.push_back(question);
        return answer;
    }
    void showError(const std::string& text) override { errors.push_back(text); }
    bool controllerAttached() override { return attached; }

    std::deque<rv::setup::Sample> samples;
    bool attached = true;
    bool answer = true;
    std::vector<std::string> prompts, logs, messages, questions, errors;
    std::string caption = "開始する";
    int samplesTaken = 0;
};

class RecordingTable : public rv::setup::PatternTable {
public:
    bool open() override {
        ++opens;
        isOpen = openWorks;
        return openWorks;
    }
    void write(const char* name, std::int32_t value) override {
        if (!isOpen) throw rv::RegistryError("not open");
        if (failOn && *failOn == name) throw rv::RegistryError(std::string("'") + name + "' の設定に失敗しました");
        writes.emplace_back(name, value);
    }
    void close() override {
        ++closes;
        isOpen = false;
    }
    std::string readOnly() const override { return readOnlyWhy; }

    bool openWorks = true;
    std::string readOnlyWhy;  // when set, the table is not to be written
    std::optional<std::string> failOn;
    bool isOpen = false;
    int opens = 0, closes = 0;
    std::vector<std::pair<std::string, std::int32_t>> writes;
};

}  // namespace rvtest
