/*
 * Builds the calibration form and acts as the view of a CalibrationWalk. A button click is handed
 * to the walk, which answers through the private view methods: prompts go to Memo1, the samples
 * taken go to Memo2, and the caption goes to Button1. Its messages, questions and errors go
 * through `dialogs`, and its samples come from DDIDEX1. The table and walk are made before any
 * widget, and the input component is made last.
 */
#include "setup/calibration_form.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include "components/Ddidex.h"
#include "setup/guide_dialog.h"

namespace rv::setup {

// Each box is titled with the application's name, read when the box is shown; confirm is true only
// when Yes is pressed.
Dialogs qtDialogs() {
    Dialogs d;
    const auto title = [] { return QCoreApplication::applicationName(); };
    d.message = [title](QWidget* parent, const QString& text) { QMessageBox::information(parent, title(), text); };
    d.confirm = [title](QWidget* parent, const QString& text) {
        return QMessageBox::question(parent, title(), text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    d.error = [title](QWidget* parent, const QString& text) { QMessageBox::critical(parent, title(), text); };
    return d;
}

CalibrationForm::CalibrationForm(GuideDialog* guide, std::unique_ptr<PatternTable> table)
    : QWidget(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), guide_(guide), table_(std::move(table)) {
    // The table must be set before the walk is made, since the walk is handed *table_ and would
    // otherwise get a null table.
    if (!table_) table_ = std::make_unique<RegistryPatternTable>();
    walk_ = std::make_unique<CalibrationWalk>(static_cast<CalibrationView&>(*this), *table_);

    setWindowTitle(QStringLiteral("PS用コントローラセットアップ"));
    setFont(formFont());
    setFixedSize(308, 153);
    move(494, 257);
    setAttribute(Qt::WA_InputMethodEnabled, false);

    Button1 = new QPushButton(QStringLiteral("開始する"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(219, 120, 78, 25);
    // Enter presses the button while it has the focus.
    Button1->setAutoDefault(true);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(5, 5, 294, 60);
    // Tab moves the focus instead of typing a tab, so the tab order Button1, Memo1, Memo2 below
    // works from the memos too.
    Memo1->setTabChangesFocus(true);
    Memo2 = new QPlainTextEdit(this);
    Memo2->setObjectName(QStringLiteral("Memo2"));
    Memo2->setGeometry(5, 69, 145, 60);
    Memo2->setTabChangesFocus(true);
    setTabOrder(Button1, Memo1);
    setTabOrder(Memo1, Memo2);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    DDIDEX1 = new TDDIDEX(this);
    DDIDEX1->SetDebugOption(dioHaltOnError);
    DDIDEX1->Loaded();
}

CalibrationForm::~CalibrationForm() = default;

// The form keeps no state of its own here; what a press does is the walk's.
void CalibrationForm::Button1Click() { walk_->press(); }

Sample CalibrationForm::USBScan() { return sampleController(*DDIDEX1); }

// A joystick the input component took when it started: the first one is sampled.
bool CalibrationForm::controllerAttached() { return DDIDEX1->JoystickCount > 0; }

void CalibrationForm::closeEvent(QCloseEvent* event) {
    // The guide is optional: a null guide is skipped, and the close is accepted either way.
    if (guide_) guide_->close();
    event->accept();
}

void CalibrationForm::addPrompt(const std::string& line) { Memo1->appendPlainText(QString::fromStdString(line)); }

void CalibrationForm::addLog(const std::string& line) { Memo2->appendPlainText(QString::fromStdString(line)); }

void CalibrationForm::setButtonCaption(const std::string& caption) { Button1->setText(QString::fromStdString(caption)); }

// These three go through `dialogs`, so a test that replaces its functions sees every box the walk
// asks for.
void CalibrationForm::showMessage(const std::string& text) { dialogs.message(this, QString::fromStdString(text)); }

bool CalibrationForm::confirm(const std::string& question) { return dialogs.confirm(this, QString::fromStdString(question)); }

void CalibrationForm::showError(const std::string& text) { dialogs.error(this, QString::fromStdString(text)); }

}  // namespace rv::setup
