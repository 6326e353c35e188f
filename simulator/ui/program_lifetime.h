#pragma once
// How long the program runs: until the title menu closes (its Quit button or
// its close box), not when the last visible window closes. A drive hides the
// title menu, so closing the driving form would otherwise end the program.
class QWidget;

namespace rv {

void quitWithTitleMenu(QWidget& titleMenu);

}  // namespace rv
