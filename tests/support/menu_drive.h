#pragma once
// One drive from the title menu, as the user runs it: the route button, the
// load, the drive in its own loop, the driving form's close button.
#include <QTimer>
#include <functional>

#include "simulator/ui/driving_form.h"
#include "simulator/ui/title_menu.h"

namespace rvtest {

// Runs the drive of route button `route`: `during` runs in the drive's own
// loop once the driving form shows, then the form's close button ends the
// drive. Returns whether `during` ran. The look that waits for the form goes
// with this call, also when the load fails and no loop runs.
inline bool driveFromTitleMenu(rv::TitleMenu& menu, int route, const std::function<void(rv::DrivingForm&)>& during) {
    bool ran = false;
    QTimer look;
    look.setInterval(0);
    QObject::connect(&look, &QTimer::timeout, &menu, [&] {
        rv::DrivingForm* form = menu.Form1;
        if (!form || !form->isVisible()) return;  // the load is still running
        look.stop();
        ran = true;
        during(*form);
        form->BackClick();
    });
    look.start();
    menu.TrainClick(route);
    return ran;
}

}  // namespace rvtest
