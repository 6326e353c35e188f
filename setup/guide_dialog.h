#pragma once
// The guide dialog: what the setup does, "開始" to go on to the calibration
// form, "終了" to end. It is the program's main form: closing it ends the
// program.
#include <QDialog>
#include <functional>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace rv::setup {

class CalibrationForm;

class GuideDialog : public QDialog {
public:
    explicit GuideDialog(QWidget* parent = nullptr);

    // The calibration form that "開始" shows.
    void setCalibrationForm(CalibrationForm* form) { calibrationForm_ = form; }
    // What ends the program (the application's quit unless replaced).
    std::function<void()> endProgram;

    void OKBtnClick();
    void Button1Click();

    QFrame* Bevel1;
    QLabel* Labels[5];
    QPlainTextEdit* Memo1;
    QPushButton* OKBtn;
    QPushButton* Button1;

protected:
    void closeEvent(QCloseEvent* event) override;
    // The dialog has no cancel button: Escape does nothing.
    void reject() override {}

private:
    CalibrationForm* calibrationForm_ = nullptr;
};

// The font of both forms.
QFont formFont();

}  // namespace rv::setup
