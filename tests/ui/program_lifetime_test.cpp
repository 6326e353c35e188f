#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "simulator/ui/program_lifetime.h"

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
    QTimer guard;  // ends the loop if the menu's close did not
    guard.setSingleShot(true);
    bool guardFired = false;
    QObject::connect(&guard, &QTimer::timeout, [&] {
        guardFired = true;
        QCoreApplication::quit();
    });
    guard.start(5000);
    QApplication::exec();
    EXPECT_TRUE(runningAfterDrive);
    EXPECT_TRUE(menuShownAgain);
    EXPECT_FALSE(guardFired);
    QGuiApplication::setQuitOnLastWindowClosed(quitOnLast);
}

}  // namespace
