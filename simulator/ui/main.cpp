// The driving simulator: the title menu is the main form; the help window and
// the value display window are created with it and shown on demand.
#include <QApplication>
#include <QScreen>

#include "simulator/ui/help_window.h"
#include "simulator/ui/program_lifetime.h"
#include "simulator/ui/title_menu.h"
#include "simulator/ui/value_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Railvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Railvane"));
    rv::TitleMenu form5;
    rv::HelpWindow form4;
    form4.create();
    rv::ValueWindow form3;
    form5.FormCreate();
    rv::quitWithTitleMenu(form5);
    form5.show();
    const QRect screen = form5.screen()->availableGeometry();
    form5.move(screen.center() - QPoint(160, 120));
    const int status = app.exec();
    return form5.ExitStatus ? form5.ExitStatus : status;
}
