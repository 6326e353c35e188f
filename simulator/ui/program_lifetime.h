#pragma once
// How long the program runs: until the title menu closes (its Quit button or
// its close box), not when the last visible window closes. A drive hides the
// title menu, so closing the driving form would otherwise end the program.
#include "simulator/ui/help_window.h"
#include "simulator/ui/title_menu.h"
#include "simulator/ui/value_window.h"

class QWidget;

namespace rv {

void quitWithTitleMenu(QWidget& titleMenu);

// The program's windows, made at start in this order: the title menu (the
// main form), the help window, which reads its text as it is made, and the
// value display window. start() runs the title menu's creation (movie phase,
// title picture) and shows it alone.
struct ProgramWindows {
    TitleMenu Form5;
    HelpWindow Form4;
    ValueWindow Form3;

    void start();
};

}  // namespace rv
