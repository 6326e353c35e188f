// The driving simulator: the title menu is the main form; the help window and
// the value display window are created with it and shown on demand.
#include <QApplication>

#include "simulator/ui/program_lifetime.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The application's title. No display name is set: Qt would append it to
    // every window caption, and the captions are the windows' own.
    QApplication::setApplicationName(QStringLiteral("Railvane"));
    rv::ProgramWindows windows;
    windows.start();
    const int status = app.exec();
    return windows.Form5.ExitStatus ? windows.Form5.ExitStatus : status;
}
