/*
 * Builds the fixed-size guide dialog that opens the setup. It holds a read-only memo with the
 * guide lines, a start button that hides the dialog and shows the calibration form, and an end
 * button that closes it. Every close passes through closeEvent, which runs endProgram; by default
 * that quits the application, so this dialog acts as the program's main window.
 */
#include "setup/guide_dialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include "setup/calibration_form.h"

namespace rv::setup {
namespace {

const char* const kGuideText[10] = {
    "PS/PS2用電車でGO!コントローラを、「Railvane」で使用するための",
    "セットアップを行います。コントローラをUSBコンバータ経由で接続してOKを押してください。",
    "（一度セットアップを行えば、対応ソフトすべてで使用できます）",
    "",
    "ここでセットアップされたコントローラは、対応ソフトでのみ動作します。",
    "外部コントローラ対応と書かれていても、「コントローラ」メニューに",
    "「PS用電車でGO! コントローラ」の表示がない作品では使用できませんのでご注意ください。",
    "（「電車でGO! マメコン」の表示がある作品は、本セットアップには対応しておりません）",
    "",
    "また、USBコンバータの種類によっては、入らないノッチがあります。",
};

}  // namespace

QFont formFont() {
    // The size is set in pixels, not points, so the text height matches the fixed pixel geometries
    // that the forms use.
    QFont f(QStringLiteral("IPAPGothic"));
    f.setPixelSize(12);
    return f;
}

GuideDialog::GuideDialog(QWidget* parent) : QDialog(parent) {
    // closeEvent calls whatever is stored here, so replacing it after construction changes what
    // closing the dialog does.
    endProgram = [] { QCoreApplication::quit(); };
    setWindowTitle(QStringLiteral("ご案内"));
    setFont(formFont());
    setFixedSize(560, 199);
    setAttribute(Qt::WA_InputMethodEnabled, false);

    Bevel1 = new QFrame(this);
    Bevel1->setFrameShape(QFrame::Box);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(8, 8, 545, 185);
    // These five labels have empty captions. The memo is created after them at an overlapping
    // place, so as a later sibling it is stacked above them.
    for (int i = 0; i < 5; ++i) {
        Labels[i] = new QLabel(this);
        Labels[i]->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        Labels[i]->setGeometry(21, 20 + 20 * i, 4, 12);
    }

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(16, 16, 529, 137);
    Memo1->setReadOnly(true);
    Memo1->setTabChangesFocus(true);
    QStringList lines;
    for (const char* line : kGuideText) lines << QString::fromUtf8(line);
    // Joining with '\n' turns each of the ten entries into one line, and the empty entries become
    // blank lines.
    Memo1->setPlainText(lines.join(QLatin1Char('\n')));

    OKBtn = new QPushButton(QStringLiteral("開始"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setGeometry(386, 160, 75, 25);
    // As the default button, it is the one that Enter triggers.
    OKBtn->setDefault(true);
    Button1 = new QPushButton(QStringLiteral("終了"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(466, 160, 75, 25);

    // Tab order: the start button, the memo, the end button.
    setTabOrder(OKBtn, Memo1);
    setTabOrder(Memo1, Button1);
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    // The dialog is centred on the primary screen's usable area. Without a screen it stays where
    // Qt puts it.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    OKBtn->setFocus();
}

void GuideDialog::OKBtnClick() {
    // hide does not send a close event, so the program keeps running while the calibration form is
    // up.
    hide();
    if (calibrationForm_) calibrationForm_->show();
}

// close goes through closeEvent, which ends the program.
void GuideDialog::Button1Click() { close(); }

void GuideDialog::closeEvent(QCloseEvent* event) {
    event->accept();
    if (endProgram) endProgram();
}

}  // namespace rv::setup
