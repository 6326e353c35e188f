/*
 * Checks the setup tool's two Qt windows, GuideDialog and CalibrationForm, through real widget
 * clicks and key presses. The fixture builds them as the program does, adding a joystick before
 * the form so its input component finds it. It swaps the form's pattern table for a recording one
 * and its message, question and error boxes for functions that record the text and answer from
 * answer. The tests cover captions and geometry, starting or ending from the guide, a whole walk
 * by button presses, duplicate warnings, closing mid-walk and a form made with no controller.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "setup/calibration_form.h"
#include "setup/guide_dialog.h"
#include "tests/support/calibration_fakes.h"
#include "tests/support/ddid_fixture.h"

namespace rvtest {
namespace {

using rv::setup::CalibrationForm;
using rv::setup::GuideDialog;

// Splits the memo text on newlines, so an empty memo gives one empty string.
QStringList linesOf(const QPlainTextEdit* memo) {
    return memo->toPlainText().split(QLatin1Char('\n'));
}

// Both forms as the program makes them, with the walk writing to a recording
// table and the message boxes recorded and answered.
class SetupForms : public DdidTest {
protected:
    SetupForms() {
        // The joystick is added before the form is made, so the form's input component counts it.
        pad = &joysticks->add("PS Converter");
        auto t = std::make_unique<RecordingTable>();
        // A raw pointer is kept for checks, because ownership moves into the form.
        table = t.get();
        guide = std::make_unique<GuideDialog>();
        // Ending the program only increments a counter here.
        guide->endProgram = [this] { ++programEnds; };
        form = std::make_unique<CalibrationForm>(guide.get(), std::move(t));
        // Links the guide to the form it shows when the walk is started.
        guide->setCalibrationForm(form.get());
        form->dialogs.message = [this](QWidget*, const QString& text) { messages << text; };
        form->dialogs.confirm = [this](QWidget*, const QString& text) {
            questions << text;
            // Every question is answered with the current value of answer, which a test may change
            // before pressing.
            return answer;
        };
        form->dialogs.error = [this](QWidget*, const QString& text) { errors << text; };
    }
    ~SetupForms() override {
        // The form was made with the guide, so it is destroyed first, while the guide still
        // exists.
        form.reset();
        guide.reset();
    }

    // A real mouse click, so each press goes through the button itself.
    void press() { QTest::mouseClick(form->Button1, Qt::LeftButton); }

    rv::di::FakeJoystick* pad = nullptr;
    RecordingTable* table = nullptr;
    std::unique_ptr<GuideDialog> guide;
    std::unique_ptr<CalibrationForm> form;
    int programEnds = 0;
    bool answer = true;
    QStringList messages, questions, errors;
};

TEST_F(SetupForms, GuideDialogCaptionsAndText) {
    EXPECT_EQ(guide->windowTitle(), QStringLiteral("ご案内"));
    EXPECT_EQ(guide->size(), QSize(560, 199));
    EXPECT_EQ(guide->font().pixelSize(), 12);
    EXPECT_EQ(guide->OKBtn->text(), QStringLiteral("開始"));
    EXPECT_EQ(guide->Button1->text(), QStringLiteral("終了"));
    EXPECT_EQ(guide->OKBtn->geometry(), QRect(386, 160, 75, 25));
    EXPECT_EQ(guide->Button1->geometry(), QRect(466, 160, 75, 25));
    EXPECT_EQ(guide->Memo1->geometry(), QRect(16, 16, 529, 137));
    EXPECT_TRUE(guide->Memo1->isReadOnly());
    const QStringList lines = linesOf(guide->Memo1);
    ASSERT_EQ(lines.size(), 10);
    EXPECT_EQ(lines[0], QStringLiteral("PS/PS2用電車でGO!コントローラを、「Railvane」で使用するための"));
    EXPECT_TRUE(lines[3].isEmpty());
    EXPECT_TRUE(lines[8].isEmpty());
    EXPECT_EQ(lines[9], QStringLiteral("また、USBコンバータの種類によっては、入らないノッチがあります。"));
    for (int i : {0, 1, 2, 4, 5, 6, 7, 9}) EXPECT_FALSE(lines[i].isEmpty()) << i;
    for (auto* label : guide->Labels) EXPECT_TRUE(label->text().isEmpty());
}

TEST_F(SetupForms, CalibrationFormLayout) {
    EXPECT_EQ(form->windowTitle(), QStringLiteral("PS用コントローラセットアップ"));
    EXPECT_EQ(form->size(), QSize(308, 153));
    EXPECT_EQ(form->Button1->text(), QStringLiteral("開始する"));
    EXPECT_EQ(form->Button1->geometry(), QRect(219, 120, 78, 25));
    EXPECT_EQ(form->Memo1->geometry(), QRect(5, 5, 294, 60));
    EXPECT_EQ(form->Memo2->geometry(), QRect(5, 69, 145, 60));
    EXPECT_FALSE(form->isVisible());
    // The input component was initialized with the form and took the joystick.
    EXPECT_EQ(form->DDIDEX1->JoystickCount, 1);
    EXPECT_EQ(form->DDIDEX1->DebugOption(), rv::dioHaltOnError);
}

TEST_F(SetupForms, EndOnTheGuideTouchesNothing) {
    guide->show();
    QTest::mouseClick(guide->Button1, Qt::LeftButton);
    EXPECT_EQ(programEnds, 1);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(table->opens, 0);
    // Ending from the guide never polls the pad.
    EXPECT_EQ(pad->polls, 0);
}

TEST_F(SetupForms, EnterStartsAndAWholeWalkByButtonClicks) {
    guide->show();
    // Return on the guide starts the walk: the guide is hidden and the form is shown.
    QTest::keyClick(guide.get(), Qt::Key_Return);
    EXPECT_FALSE(guide->isVisible());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(programEnds, 0);

    form->Button1->setFocus();
    // Return on the focused button acts as the opening press, changing the caption to input and
    // leaving two lines in Memo1.
    QTest::keyClick(form->Button1, Qt::Key_Return);
    EXPECT_EQ(form->Button1->text(), QStringLiteral("入力"));
    EXPECT_EQ(linesOf(form->Memo1).size(), 2);
    EXPECT_TRUE(form->Memo2->toPlainText().isEmpty());

    // The handle through its positions; each press samples the last one prompted.
    struct Position {
        std::int32_t x, y;
        std::vector<int> buttons;
    };
    // Buttons 0 to 2 and 8 add 1, 2, 4 and 16 to buttonsA, and buttons 4 to 7 set brake bits 1, 2,
    // 4 and 8, so B1 to B8 take codes 1 to 8 and EB takes 15.
    const Position positions[15] = {
        {-32768, -32768, {}}, {0, -8000, {0}},   {0, -16000, {1}}, {0, -24000, {0, 1}}, {0, -32768, {2}},
        {0, -32768, {8}},     {0, 0, {4}},       {0, 0, {5}},      {0, 0, {4, 5}},      {0, 0, {6}},
        {0, 0, {4, 6}},       {0, 0, {5, 6}},    {0, 0, {4, 5, 6}}, {0, 0, {7}},        {0, 0, {4, 5, 6, 7}},
    };
    for (const auto& p : positions) {
        // The state is cleared for every position, so no button carries over.
        pad->state = {};
        pad->state.axes[0] = p.x;
        pad->state.axes[1] = p.y;
        for (int b : p.buttons) pad->state.buttons[b] = true;
        press();
    }
    const QStringList log = linesOf(form->Memo2);
    ASSERT_EQ(log.size(), 15);
    EXPECT_EQ(log[0], QStringLiteral("P0 B0 -32768 -32768 0 0"));
    EXPECT_EQ(log[1], QStringLiteral("P1 B0 0 -6696 1 0"));  // -8000 after the dead zone
    EXPECT_EQ(log[5], QStringLiteral("P5 B0 0 -32768 16 0"));
    EXPECT_EQ(log[14], QStringLiteral("P0 EB 0 0 0 15"));
    // Two lines from the opening press, fourteen more prompts and the end line make 17.
    EXPECT_EQ(linesOf(form->Memo1).size(), 17);
    EXPECT_EQ(linesOf(form->Memo1).last(), QStringLiteral("調整が終了しました"));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(questions, QStringList{QStringLiteral("結果を書き込みますか？")});
    ASSERT_EQ(table->writes.size(), 16u);
    // P0 is -32768 + -32768 + 0; writes[6] is B0, taken from the first sample's buttonsB of 0.
    EXPECT_EQ(table->writes[0].second, -65536);
    EXPECT_EQ(table->writes[6].second, 0);
    EXPECT_EQ(table->writes[15].second, 15);
    EXPECT_EQ(form->Button1->text(), QStringLiteral("開始する"));
}

TEST_F(SetupForms, DuplicatesShowMessageBoxesBeforeTheQuestion) {
    guide->show();
    QTest::mouseClick(guide->OKBtn, Qt::LeftButton);
    answer = false;
    // A controller that never changes: every pair is the same.
    for (int i = 0; i < 16; ++i) press();
    EXPECT_EQ(messages.size(), 120);
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(table->opens, 0);
    EXPECT_EQ(form->Button1->text(), QStringLiteral("開始する"));
}

TEST_F(SetupForms, ClosingTheCalibrationFormMidWalkEndsAndWritesNothing) {
    guide->show();
    QTest::mouseClick(guide->OKBtn, Qt::LeftButton);
    // After the opening press and six positions, closing the form ends the program with no
    // question asked.
    for (int i = 0; i < 7; ++i) press();
    form->close();
    EXPECT_EQ(programEnds, 1);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(table->opens, 0);
    EXPECT_TRUE(questions.isEmpty());
}

// The form made with no joystick attached: the walk says so at its start.
class SetupFormsWithoutController : public DdidTest {};

TEST_F(SetupFormsWithoutController, TheWalkSaysNoControllerIsAttached) {
    CalibrationForm form(nullptr, std::make_unique<RecordingTable>());
    form.dialogs.message = [](QWidget*, const QString&) {};
    form.dialogs.confirm = [](QWidget*, const QString&) { return false; };
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    // With no joystick, the notice sits between the start line and the first prompt.
    EXPECT_EQ(linesOf(form.Memo1),
              (QStringList{QStringLiteral("調整を開始します。"),
                           QStringLiteral("コントローラが接続されていません。このまま続けると、すべての位置の信号が0になります。"),
                           QStringLiteral("力行0 ブレーキ0で入力ボタンを押してください。")}));
    for (int i = 0; i < 15; ++i) QTest::mouseClick(form.Button1, Qt::LeftButton);
    // The usual 17 lines plus the notice, which appears only once.
    EXPECT_EQ(linesOf(form.Memo1).size(), 18) << "said once";
}

TEST_F(SetupForms, EscapeDoesNotHideTheGuide) {
    guide->show();
    // Escape neither hides the guide nor ends the program.
    QTest::keyClick(guide.get(), Qt::Key_Escape);
    EXPECT_TRUE(guide->isVisible());
    EXPECT_EQ(programEnds, 0);
}

}  // namespace
}  // namespace rvtest
