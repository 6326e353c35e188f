#pragma once
// The driving form: the cab view with the video frame at the top left, the
// cab panel around it, the menus, and the two ticks of a drive. Creating it
// runs the load of the drive chosen on the title menu.
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "components/MMTimer.h"
#include "components/QMAvi.h"
#include "components/ddsd.h"
#include "simulator/core/drive_context.h"
#include "simulator/core/cab/handle_display.h"
#include "simulator/core/picture_port.h"
#include "simulator/ui/driving_keys.h"

namespace rv {

// A load that failed: the message has been shown; the program ends.
struct DriveLoadFailed {
    int Status = 1;
};

class DrivingForm : public QMainWindow, public DrivingKeyTarget, public PicturePort {
public:
    // `progress` gets the load's status texts (UTF-8).
    explicit DrivingForm(QWidget* parent = nullptr,
                    std::function<void(const QString&)> progress = {});
    ~DrivingForm() override;

    // The load: throws DriveLoadFailed after showing the message of a data error.
    void FormCreate();

    // Start menu item: starts both ticks, or pauses them.
    void start1Click();
    bool running() const { return running_; }

    // The display tick's handler (main thread).
    void Timer1Timer();
    // Draws the frame of FramePos when it changed (idle drawing).
    void AppIdle();
    // Mirrors the panel model into the controls.
    void refreshPanel();

    QWidget* CabView = nullptr;      // 480 x 240 at the top left
    QLabel* digi_speed = nullptr;
    QLabel* MessageLabel = nullptr;
    QMenu* start1 = nullptr;
    QMenu* GoTo1 = nullptr;
    QAction* startAction = nullptr;
    QTimer Timer1;
    QTimer IdleTimer;
    TMMTimer MMTimer1;
    TQMAvi QMAvi;
    TDDSD DDSD1;
    QImage FrameBitmap;
    std::int32_t FrameShown = -1;

    void keydowns(QObject* sender, VirtualKey& key, ShiftState shift) override;
    void AsciiDown(QObject* sender, char& key) override;

    // PicturePort
    bool loadBitmap(const std::string& fileName) override;
    void sizeListToLoadBitmap(ImageListId list) override;
    void appendLoadBitmap(ImageListId list) override;
    QSize listSize(ImageListId list) const;

    std::uint32_t FormSerial = 0;
    std::unique_ptr<DriveContext> Context;
    // What the key handlers and the handle display work on.
    std::unique_ptr<DdsdControlSounds> Sounds;
    HandleLabels Labels;
    std::unique_ptr<ControlContext> Controls;
    QLabel* PowerLabel = nullptr;
    QLabel* BrakeLabel = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* GearLabel = nullptr;
    // Shows the handle labels after a change of the model.
    void refreshLabels();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void fail(const QString& text);
    void stopTicks();
    std::function<void(const QString&)> progress_;
    bool running_ = false;
    qint64 lastDraw_ = 0;
    QImage loadBitmap_;
    std::map<ImageListId, std::pair<QSize, std::vector<QImage>>> lists_;
    std::map<const PanelControl*, QWidget*> views_;
};

}  // namespace rv
