#pragma once
// The driving form: the cab view with the video frame at the top left, the
// cab panel around it, the menus, and the two ticks of a drive. The load and
// the end of a drive are the drive session's; the form gives it its ports
// (pictures, video, sound, messages, timers) and builds its views from the
// model the session leaves.
//
// Menu bar: Start (one item), Move (one item per station), Display, Controller.
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "components/MMTimer.h"
#include "components/ddsd.h"
#include "simulator/core/drive_pictures.h"
#include "simulator/core/drive_session.h"
#include "simulator/core/drive_video.h"
#include "simulator/ui/driving_keys.h"
#include "simulator/ui/panel_view.h"

namespace rv {

class ControllerMenu;
class PictureButton;
class TDDIDEX;

// Where a driving form's ticks come from. A drive runs the physics tick on
// the system's multimedia timer and the display tick and the idle drawing on
// window timers. Tests give a timer service that they fire by hand and no
// window timers, and call Timer1Timer and AppIdle themselves.
struct DriveTicks {
    TimerService* Physics = nullptr;  // null: the system's
    bool WindowTimers = true;
};

class DrivingForm : public QMainWindow, public DrivingKeyTarget {
public:
    // `progress` gets the load's status texts (UTF-8).
    explicit DrivingForm(QWidget* parent = nullptr, std::function<void(const QString&)> progress = {},
                         DriveTicks ticks = {});
    ~DrivingForm() override;

    // The load of the title menu's choice: throws DriveLoadFailed after
    // showing the message of a load error.
    void FormCreate();

    // Start item: starts both ticks, or pauses them.
    void start1Click();
    // Whether the ticks run (the display tick Timer1 is started).
    bool running() const { return running_; }
    // The display tick's handler (main thread).
    void Timer1Timer();
    // Draws the frame of FramePos when it changed, at most once per 33 ms,
    // while the display tick runs.
    void AppIdle();
    // Display menu: redraw the current frame.
    void menu_d2Click();
    // Display menu: the help window.
    void menu_d1Click();
    // Display menu: empties the call-out queue.
    void S1Click();
    // Every activation while the display tick is stopped shows the start picture.
    void FormActivate();
    // A station item of the Move menu.
    void StationClick(QAction* item);
    // The close button: closes the form, which ends the drive.
    void BackClick();
    // The end of the drive (also from the window's close box); once per drive.
    void FormCloseQuery();

    // Mirrors the panel model into the controls.
    void refreshPanel();
    // Shows the handle labels after a change of the model.
    void refreshLabels();

    void keydowns(QObject* sender, VirtualKey& key, ShiftState shift) override;
    void AsciiDown(QObject* sender, char& key) override;

    DriveSession& session() { return *Session; }

    QWidget* CabView = nullptr;  // 480 x 240 at the top left
    QLabel* digi_speed = nullptr;
    QLabel* MessageLabel = nullptr;
    QLabel* PowerLabel = nullptr;
    QLabel* BrakeLabel = nullptr;
    QLabel* Label1 = nullptr;  // reverser
    QLabel* GearLabel = nullptr;
    QLabel* Label4 = nullptr;  // station
    QLabel* CarsLabel = nullptr;
    QLabel* Label3 = nullptr;     // the clock's text
    QLabel* SlopeText = nullptr;  // the gradient board's per mille
    PictureButton* back = nullptr;
    QAction* start1 = nullptr;
    QMenu* GoTo1 = nullptr;
    QMenu* Show1 = nullptr;
    QAction* menu_d1 = nullptr;
    QAction* menu_d2 = nullptr;
    QAction* D1 = nullptr;
    QAction* S1 = nullptr;
    // The controller menu; its items are the controllers' own.
    QMenu* Controller1 = nullptr;
    // Its items, and the serial master controller's port.
    ControllerMenu* Controllers = nullptr;
    // The input component the console controllers are read through.
    TDDIDEX* DDIDEX1 = nullptr;
    QTimer Timer1;
    QTimer IdleTimer;
    TMMTimer MMTimer1;
    ImagePictures Pictures;
    AviVideo QMAvi;
    TDDSD DDSD1;
    std::int32_t FrameShown = 1;
    std::uint32_t LastFrameTime = 0;  // the multimedia clock, ms
    // Set when the end of a drive found the sound lost: the program ends.
    int ExitStatus = 0;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    void drawFrame(std::int32_t frame);
    // The window caption from the display's.
    void showCaption();
    // The session's ports: the form's pictures, video, sound, messages,
    // timers and key queue.
    DriveSessionPorts sessionPorts();
    // The controller menu on the session's drive: its keys, the value
    // window's caption and a redraw after a change of controller.
    void connectControllers();
    std::function<void(const QString&)> progress_;
    std::unique_ptr<DriveSession> Session;
    bool windowTimers_ = true;
    bool running_ = false;
    bool loaded_ = false;
    bool startPictureReported_ = false;
    bool redrawOnStart_ = false;
    int wheelAngle_ = 0;
    std::unique_ptr<PanelView> panelView_;
};

}  // namespace rv
