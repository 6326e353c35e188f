// The program's windows around a demo drive, offscreen: the real title menu
// runs the drive of the real driving form, and the help window and the value
// window that the drive opens take the mouse and the keys beside it. Mouse
// clicks and keys go in through the windows' platform windows, where a modal
// window would block them.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <mutex>

#include "tests/support/demo_data_set.h"
#include "simulator/core/drive_state.h"
#include "simulator/core/files/route_data.h"
#include "simulator/core/files/vehicle_data.h"
#include "simulator/ui/driving_form.h"
#include "simulator/ui/help_window.h"
#include "simulator/ui/title_menu.h"
#include "simulator/ui/value_window.h"
#include "tests/support/captured_boxes.h"
#include "tests/support/menu_drive.h"
#include "tests/support/stepped_drive.h"

namespace {

using namespace rvtest::demo;

struct Handles {
    int power, brake;
};

Handles handles() {
    std::lock_guard g(rv::driveMutex());
    return {rv::drive().PowerHandle, rv::drive().BrakeHandle};
}

// The windows as the program makes them, in the demo data folder, with the
// title menu past its movie phase (there is no movie in its program folder).
// The drives' ticks and sound are stepped by hand.
struct Windows {
    rvtest::ScopedCwd cwd{generated().root()};
    rvtest::TempDir programDir;
    rvtest::CapturedBoxes boxes;
    rvtest::SteppedDrive stepped;
    rv::TitleMenu menu;
    rv::HelpWindow help;
    rv::ValueWindow values;

    Windows() {
        menu.Ticks = stepped.ticks();
        menu.ProgramDir = programDir.path();
        menu.FormCreate();
        menu.show();
        menu.Timer1Timer();
    }
    ~Windows() {
        help.hide();
        values.hide();
    }

    // Runs the drive of route button `route` from the title menu: `during`
    // runs in the drive's own loop once the driving form shows, then the
    // form's close button ends the drive. Returns whether `during` ran.
    bool drive(int route, const std::function<void(rv::DrivingForm&)>& during) {
        return rvtest::driveFromTitleMenu(menu, route, during);
    }
};

TEST(DriveWindows, TheHelpAndValueWindowsTakeTheMouseAndTheKeysDuringADrive) {
    REQUIRE_SET();
    Windows w;
    const bool ran = w.drive(1, [&](rv::DrivingForm& form) {
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        form.start1->trigger();  // started once and paused: the keys act, no tick runs
        form.start1->trigger();
        EXPECT_FALSE(form.running());

        form.menu_d1->trigger();
        ASSERT_TRUE(w.help.isVisible());
        QWindow* help = w.help.windowHandle();
        ASSERT_NE(help, nullptr);
        QPlainTextEdit* memo = w.help.Memo1;
        QScrollBar* bar = memo->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0) << "the demo help text is longer than the window";
        ASSERT_EQ(bar->value(), 0);

        // A click on the scroll bar's lower arrow scrolls the text.
        QTest::mouseClick(help, Qt::LeftButton, {}, bar->mapTo(&w.help, QPoint(bar->width() / 2, bar->height() - 4)));
        EXPECT_GT(bar->value(), 0) << "the help window's scroll bar takes no click";

        // A click into the text puts the cursor there.
        ASSERT_EQ(memo->textCursor().blockNumber(), 0);
        const QRect line = memo->cursorRect(QTextCursor(memo->document()->findBlockByNumber(bar->value() + 3)));
        QTest::mouseClick(help, Qt::LeftButton, {}, memo->viewport()->mapTo(&w.help, line.center() + QPoint(4, 0)));
        EXPECT_GT(memo->textCursor().blockNumber(), 0) << "the help text takes no click";

        // A key typed in the help window drives the train: 5 releases every brake.
        const rv::VehicleData& v = rv::vehicleData();
        ASSERT_EQ(handles().brake, -v.Brake);
        memo->setFocus();
        QTest::keyClick(help, Qt::Key_5);
        EXPECT_EQ(handles().brake, 0) << "a key typed in the help window does not reach the drive";

        // F5 shows the value window; 0 typed in it applies the emergency brake.
        rv::VirtualKey f5 = 0x74;
        form.keydowns(&form, f5, 0);
        ASSERT_TRUE(w.values.isVisible());
        QTest::keyClick(w.values.windowHandle(), Qt::Key_0);
        EXPECT_EQ(handles().brake, -v.Brake) << "a key typed in the value window does not reach the drive";
    });
    EXPECT_TRUE(ran);
    EXPECT_FALSE(w.menu.Form1->isVisible());
    EXPECT_TRUE(w.menu.isVisible());
    EXPECT_TRUE(w.boxes.texts.empty()) << w.boxes.texts.front().toStdString();
}

// The title menu opens centred on the screen and comes back to its place
// after every drive.
TEST(DriveWindows, TheTitleMenuComesBackToItsPlaceAfterEveryDrive) {
    REQUIRE_SET();
    Windows w;
    const QRect area = w.menu.screen()->availableGeometry();
    const QPoint centred(area.x() + (area.width() - 640) / 2, area.y() + (area.height() - 480) / 2);
    EXPECT_EQ(w.menu.pos(), centred);
    EXPECT_EQ(w.menu.size(), QSize(640, 480));
    for (int route : {1, 2, 3}) {
        SCOPED_TRACE(route);
        EXPECT_TRUE(w.drive(route, [&](rv::DrivingForm&) { EXPECT_FALSE(w.menu.isVisible()); }));
        EXPECT_TRUE(w.menu.isVisible());
        EXPECT_EQ(w.menu.pos(), centred);
        EXPECT_EQ(w.menu.size(), QSize(640, 480));
    }
}

// The driving form has a single fixed border with a minimise button: its
// size is that of its menu bar and its 640 x 440 client area, and it keeps it.
TEST(DriveWindows, TheDrivingFormHasAFixedSize) {
    REQUIRE_SET();
    Windows w;
    const bool ran = w.drive(0, [&](rv::DrivingForm& form) {
        EXPECT_EQ(form.centralWidget()->size(), QSize(640, 440));
        const QSize size = form.size();
        EXPECT_EQ(size.width(), 640);
        EXPECT_EQ(size.height(), 440 + form.menuBar()->height());
        EXPECT_EQ(form.minimumSize(), size);
        EXPECT_EQ(form.maximumSize(), size);
        form.resize(800, 600);
        EXPECT_EQ(form.size(), size);
        const Qt::WindowFlags flags = form.windowFlags();
        EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
        EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    });
    EXPECT_TRUE(ran);
}

// Each window's caption is its own text, as it stands: the driving form's is
// "Railvane" until the display tick writes the line name.
TEST(DriveWindows, CaptionsAreTheWindowsOwnTexts) {
    REQUIRE_SET();
    Windows w;
    EXPECT_EQ(w.help.windowTitle(), QString::fromUtf8("操作説明"));
    EXPECT_EQ(w.values.windowTitle(), QStringLiteral("Value Display"));
    const bool ran = w.drive(2, [&](rv::DrivingForm& form) {
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Railvane"));
        form.Timer1Timer();
        EXPECT_EQ(form.windowTitle().toStdString(), rv::cp932ToUtf8(rv::routeData().LineName));
        EXPECT_FALSE(form.windowTitle().isEmpty());
        form.menu_d1->trigger();
        EXPECT_EQ(w.help.windowHandle()->title(), QString::fromUtf8("操作説明"));
    });
    EXPECT_TRUE(ran);
}

}  // namespace
