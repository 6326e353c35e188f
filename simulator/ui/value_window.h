#pragma once
// The value display window: the numbers behind the drive (speed, forces,
// adhesion and its limits, pressures, frame, distances) as labels and three
// force bars. Created hidden at program start; F5 of the driving form shows
// and hides it; the display tick fills its figures while it shows. Keys typed
// in it go on to the current driving form.
#include <QLabel>
#include <QProgressBar>
#include <QWidget>
#include <map>
#include <string>

#include "simulator/core/cab/value_display.h"
#include "simulator/ui/driving_keys.h"

namespace rv {

class ValueWindow : public QWidget {
public:
    explicit ValueWindow(QWidget* parent = nullptr);
    ~ValueWindow() override;
    // The program's value window (the last one made), or null.
    static ValueWindow* instance();

    // Shows the figures; a caption other than empty replaces the window's.
    void showFigures(const ValueFigures& f);
    void showCaption(const std::string& cp932);

    // A label or bar of the window by its name ("Label1", "ProgressBar2").
    QLabel* label(const char* name) const;
    QProgressBar* bar(int n) const;

    // Key events, handed to the current driving form with this window as
    // sender; nothing happens while there is no driving form.
    void keydowns(QObject* sender, VirtualKey& key, ShiftState shift);
    void asciidowns(QObject* sender, char& key);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::map<std::string, QLabel*> labels_;
    QProgressBar* bars_[3] = {};
};

}  // namespace rv
