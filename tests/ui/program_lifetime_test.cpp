#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include "simulator/ui/program_lifetime.h"
#include "tests/support/captured_boxes.h"
#include "tests/support/temp_dir.h"

namespace {

// A drive hides the title menu and shows the driving form; closing the form
// must leave the program running, and only closing the title menu ends it.
TEST(ProgramLifetime, ClosingTheLastVisibleFormKeepsRunningUntilTheTitleMenuCloses) {
    const bool quitOnLast = QGuiApplication::quitOnLastWindowClosed();
    QWidget menu;
    QWidget drive;
    rv::quitWithTitleMenu(menu);
    menu.show();
    bool runningAfterDrive = false;
    bool menuShownAgain = false;
    QTimer::singleShot(0, [&] {
        menu.hide();
        drive.show();
        drive.close();
    });
    QTimer::singleShot(150, [&] {
        runningAfterDrive = true;
        menu.show();
        menuShownAgain = menu.isVisible();
        menu.close();
    });
    QTimer guard;  // ends the loop if the menu's close did not; long after the steps, however late they run
    guard.setSingleShot(true);
    bool guardFired = false;
    QObject::connect(&guard, &QTimer::timeout, [&] {
        guardFired = true;
        QCoreApplication::quit();
    });
    guard.start(60000);
    QApplication::exec();
    EXPECT_TRUE(runningAfterDrive);
    EXPECT_TRUE(menuShownAgain);
    EXPECT_FALSE(guardFired);
    QGuiApplication::setQuitOnLastWindowClosed(quitOnLast);
}

// The start of the program reads "operation.dat" once: its text shows once
// in the help window, and a missing file is reported once.
TEST(ProgramLifetime, TheStartReadsTheHelpTextOnce) {
    const bool quitOnLast = QGuiApplication::quitOnLastWindowClosed();
    const QString notFound = QStringLiteral("File not found: operation.dat");
    for (bool present : {true, false}) {
        SCOPED_TRACE(present);
        rvtest::TempDir data, program;
        if (present) data.write("operation.dat", "Caption\r\nfirst\r\nsecond\r\n");
        rvtest::ScopedCwd cwd(data.path());
        rvtest::CapturedBoxes boxes;  // also the title picture's: there is none
        {
            rv::ProgramWindows windows;
            windows.Form5.ProgramDir = program.path();
            windows.start();
            EXPECT_TRUE(windows.Form5.isVisible());
            EXPECT_FALSE(windows.Form4.isVisible());
            EXPECT_FALSE(windows.Form3.isVisible());
            EXPECT_EQ(windows.Form4.Memo1->toPlainText().toStdString(), present ? "first\nsecond" : "");
            EXPECT_EQ(windows.Form4.windowTitle(), present ? QStringLiteral("Caption") : QStringLiteral("Help"));
        }
        EXPECT_EQ(std::count(boxes.texts.begin(), boxes.texts.end(), notFound), present ? 0 : 1);
    }
    QGuiApplication::setQuitOnLastWindowClosed(quitOnLast);
}

}  // namespace
