#pragma once
// The calibration form: the button that walks the controller through its
// positions, a memo of prompts and a memo of the samples taken, and the
// input component that reads the controller.
#include <QWidget>
#include <functional>
#include <memory>

#include "setup/calibration_walk.h"

class QPlainTextEdit;
class QPushButton;

namespace rv {
class TDDIDEX;
}

namespace rv::setup {

class GuideDialog;

// The message boxes the walk shows; Qt's own unless a test replaces them.
struct Dialogs {
    std::function<void(QWidget*, const QString&)> message;
    std::function<bool(QWidget*, const QString&)> confirm;
    std::function<void(QWidget*, const QString&)> error;
};
Dialogs qtDialogs();

class CalibrationForm : public QWidget, private CalibrationView {
public:
    // Creates the input component, which initializes at once. `table` is
    // where the walk writes (the user's registry when null).
    explicit CalibrationForm(GuideDialog* guide = nullptr, std::unique_ptr<PatternTable> table = nullptr);
    ~CalibrationForm() override;

    void Button1Click();
    // One sample of the first joystick.
    Sample USBScan();

    CalibrationWalk& walk() { return *walk_; }
    Dialogs dialogs = qtDialogs();

    QPushButton* Button1;
    QPlainTextEdit* Memo1;
    QPlainTextEdit* Memo2;
    TDDIDEX* DDIDEX1;

protected:
    // The user closes the form: the program ends.
    void closeEvent(QCloseEvent* event) override;

private:
    void addPrompt(const std::string& line) override;
    void addLog(const std::string& line) override;
    void setButtonCaption(const std::string& caption) override;
    Sample takeSample() override { return USBScan(); }
    bool controllerAttached() override;
    void showMessage(const std::string& text) override;
    bool confirm(const std::string& question) override;
    void showError(const std::string& text) override;

    GuideDialog* guide_;
    std::unique_ptr<PatternTable> table_;
    std::unique_ptr<CalibrationWalk> walk_;
};

}  // namespace rv::setup
