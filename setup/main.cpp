// ostrivel: calibrates a console train controller and writes its notch
// patterns to the registry.
#include <QApplication>

#include "setup/calibration_form.h"
#include "setup/guide_dialog.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The guide dialog is created first and is the main form.
    rv::setup::GuideDialog OKBottomDlg;
    // The calibration form stays hidden; its input component initializes
    // here, and a failure of it ends the program before any window shows.
    rv::setup::CalibrationForm Form1(&OKBottomDlg);
    OKBottomDlg.setCalibrationForm(&Form1);
    OKBottomDlg.show();
    return app.exec();
}
