/*
 * Builds the fixed 640 by 440 driving window, gives the drive session its ports, and routes
 * timers, menus, keys and the wheel into the session. The constructor lays out the views, menus
 * and timers, creates the session and ties the controller menu to the session's drive; FormCreate
 * then loads the drive and applies its captions. Start runs the 33 ms physics timer and, when
 * window timers are enabled, the 100 ms display tick and the 5 ms idle drawer, which paints video
 * frames as FramePos advances. The input handlers act only between the load and the end of the
 * drive, and each change refreshes the handle labels and the panel.
 */
#include "simulator/ui/driving_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QWheelEvent>
#include <mutex>

#include "platform/mmsystem.h"
#include "platform/text.h"
#include "simulator/core/cab/cab_panel.h"
#include "simulator/core/display_tick.h"
#include "simulator/core/drive_state.h"
#include "simulator/core/train/physics_tick.h"
#include "components/Ddidex.h"
#include "simulator/ui/controller_menu.h"
#include "simulator/ui/help_window.h"
#include "simulator/ui/message_box.h"
#include "simulator/ui/picture_button.h"
#include "simulator/ui/posted_keys.h"
#include "simulator/ui/title_menu.h"
#include "simulator/ui/value_window.h"

namespace rv {

namespace {

// Drive data text is CP932. It is converted through UTF-8 into a QString.
QString fromCp932(const std::string& s) { return QString::fromStdString(cp932ToUtf8(s)); }

MessageKind kindOf(DriveMessageKind k) {
    switch (k) {
        case DriveMessageKind::Warning: return MessageKind::Warning;
        case DriveMessageKind::Information: return MessageKind::Information;
        // Error, and any value outside the listed ones, shows an error box.
        case DriveMessageKind::Error: break;
    }
    return MessageKind::Error;
}

}  // namespace

DrivingForm::DrivingForm(QWidget* parent, std::function<void(const QString&)> progress, DriveTicks ticks)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      MMTimer1(nullptr, ticks.Physics ? *ticks.Physics : systemTimerService()),
      progress_(std::move(progress)),
      windowTimers_(ticks.WindowTimers) {
    setWindowTitle(QStringLiteral("Railvane"));
    auto* client = new QWidget(this);
    client->setFixedSize(640, 440);
    client->setAutoFillBackground(true);
    QPalette pal = client->palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::white);
    client->setPalette(pal);
    setCentralWidget(client);
    // The cab view draws the form's frame bitmap, which drawFrame fills from the video.
    CabView = new CabViewWidget(client, Pictures.FrameBitmap);

    CabView->setGeometry(0, 0, 480, 240);
    panelView_ = std::make_unique<PanelView>(client, Pictures);
    // Each label starts at x 490 and is 140 wide. The labels placed elsewhere are moved right
    // after they are created.
    auto label = [client](int y, int h = 20) {
        auto* l = new QLabel(client);
        l->setGeometry(490, y, 140, h);
        return l;
    };
    digi_speed = label(10);
    Label1 = label(40);
    PowerLabel = label(70);
    BrakeLabel = label(100);
    GearLabel = label(130);
    // Stays hidden until FormCreate shows it for a drive that uses gears.
    GearLabel->hide();
    // The station label beside the stop-position board, below the signal picture.
    Label4 = label(290, 48);
    Label4->setGeometry(540, 290, 98, 48);
    Label4->setWordWrap(true);
    CarsLabel = label(345);
    Label3 = label(372, 16);
    Label3->setGeometry(486, 372, 54, 16);
    SlopeText = label(387, 16);
    SlopeText->setGeometry(592, 387, 46, 16);
    MessageLabel = new QLabel(client);
    MessageLabel->setGeometry(0, 426, 480, 14);
    MessageLabel->setAlignment(Qt::AlignCenter);
    MessageLabel->setStyleSheet(QStringLiteral("background: #ffffff; color: #000000"));
    // The message strip at the bottom stays hidden until the display tick asks for it.
    MessageLabel->hide();
    back = new PictureButton(client, QStringLiteral("×"), QRect(618, 417, 20, 20), QColor(120, 30, 30));
    back->OnClick = [this] { BackClick(); };

    start1 = menuBar()->addAction(QStringLiteral("Start"));
    QObject::connect(start1, &QAction::triggered, this, [this] { start1Click(); });
    GoTo1 = menuBar()->addMenu(QStringLiteral("Move"));
    Show1 = menuBar()->addMenu(QStringLiteral("Display"));
    menu_d1 = Show1->addAction(QStringLiteral("操作説明(&H)"));
    menu_d2 = Show1->addAction(QStringLiteral("再描画(&R)"));
    D1 = Show1->addAction(QStringLiteral("解説モード(&D)"));
    D1->setCheckable(true);
    D1->setEnabled(false);
    S1 = Show1->addAction(QStringLiteral("音声初期化(&S)"));
    QObject::connect(menu_d1, &QAction::triggered, this, [this] { menu_d1Click(); });
    QObject::connect(menu_d2, &QAction::triggered, this, [this] { menu_d2Click(); });
    QObject::connect(S1, &QAction::triggered, this, [this] { S1Click(); });
    Controller1 = menuBar()->addMenu(QStringLiteral("Controller(&C)"));
    // No port is passed, so the menu uses the system's serial port.
    Controllers = new ControllerMenu(Controller1, this);
    // A single fixed border: the window keeps the size of its menu bar and
    // client area, so it can be neither resized nor maximised.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // A failed input call reads as "no joystick"; it never ends the program.
    DDIDEX1 = new TDDIDEX(this);
    DDIDEX1->SetDebugOption(0);
    DDIDEX1->Loaded();

    Timer1.setInterval(100);
    QObject::connect(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    IdleTimer.setInterval(5);
    QObject::connect(&IdleTimer, &QTimer::timeout, this, [this] { AppIdle(); });
    // The physics tick fires every 33 ms and starts only with the Start item.
    MMTimer1.SetDelay(33);
    MMTimer1.OnTimer = [](QObject*) { physicsTimerTick(); };

    // The session needs the ports, so it is built after every view, timer and the input component
    // exist. The controllers are connected to it next.
    Session = std::make_unique<DriveSession>(sessionPorts());
    connectControllers();
    // Registered last, once the form can take keys.
    setCurrentDrivingForm(this);
}

DriveSessionPorts DrivingForm::sessionPorts() {
    DriveSessionPorts ports;
    ports.Pictures = &Pictures;
    ports.Video = &QMAvi;
    ports.Sound = &DDSD1;
    ports.Progress = [this](const std::string& t) {
        if (progress_) progress_(QString::fromStdString(t));
    };
    ports.ShowMessage = [this](DriveMessageKind k, const std::string& t) {
        showMessageBox(this, kindOf(k), QString::fromStdString(t));
    };
    // Stopping the drive halts all three timers, marks the form paused and closes the controller's
    // serial port.
    ports.StopTicks = [this] {
        IdleTimer.stop();
        MMTimer1.Stop();
        Timer1.stop();
        running_ = false;
        Controllers->ComPort1().Close();
    };
    ports.CallOnMain = [this](std::function<void()> f) {
        // Queued, so f runs later from the event loop on the form's thread, not inside the caller.
        QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
    };
    ports.HandlesShown = [this] {
        refreshLabels();
        refreshPanel();
    };
    // Keys the drive posts arrive after the current handler, through the event queue.
    ports.PostKey = [this](std::uint16_t key, std::uint8_t shift) { postKeyDown(this, key, shift); };
    ports.PostChar = [this](char ch) { postChar(this, ch); };
    ports.Input = DDIDEX1;
    return ports;
}

void DrivingForm::connectControllers() {
    Controllers->Context = &Session->context();
    // The serial controller posts its keys through the session's own key ports.
    Controllers->Ports.PostChar = Session->context().PostChar;
    Controllers->Ports.PostKey = Session->context().PostKey;
    // The chunk is the value window's caption as it arrives, whether the ticks run or not.
    Controllers->Ports.ShowValueCaption = [](const std::string& chunk) {
        displayValues().ValueCaption = chunk;
        if (ValueWindow* w = ValueWindow::instance()) w->showCaption(chunk);
    };
    // The value window may not exist; the session then reads it as hidden, and showing or hiding
    // it does nothing.
    Session->controls().ValueWindowShown = [] { return ValueWindow::instance() && ValueWindow::instance()->isVisible(); };
    Session->controls().ShowValueWindow = [](bool show) {
        if (ValueWindow* w = ValueWindow::instance()) w->setVisible(show);
    };
    Controllers->Changed = [this] {
        showCaption();
        refreshLabels();
        refreshPanel();
    };
}

DrivingForm::~DrivingForm() {
    // FormCloseQuery returns at once if closeEvent already ended the drive, so the end runs only
    // once.
    FormCloseQuery();
    panelView_->clear();
    clearCurrentDrivingForm(this);
}

void DrivingForm::FormCreate() {
    // May throw DriveLoadFailed. loaded_ then stays false and the input handlers stay idle.
    Session->load(titleChoice());
    loaded_ = true;
    const LoadedDrive& l = Session->loaded();
    // One Move item per station entry. Its object name lets StationClick find the station.
    for (const MoveItem& m : l.MoveItems) {
        auto* item = GoTo1->addAction(fromCp932(m.Caption));
        item->setObjectName(QString::fromStdString(m.Name));
        QObject::connect(item, &QAction::triggered, this, [this, item] { StationClick(item); });
    }
    const MenuCaptions& c = l.Captions;
    // Only the captions the drive data gives replace the defaults.
    if (c.start1) start1->setText(fromCp932(*c.start1));
    if (c.GoTo1) GoTo1->setTitle(fromCp932(*c.GoTo1));
    if (c.Show1) Show1->setTitle(fromCp932(*c.Show1));
    if (c.menu_d1) menu_d1->setText(fromCp932(*c.menu_d1));
    if (c.menu_d2) menu_d2->setText(fromCp932(*c.menu_d2));
    if (c.Controller1) Controller1->setTitle(fromCp932(*c.Controller1));
    GearLabel->setVisible(l.GearLabelShown);
    CarsLabel->setText(fromCp932(l.CarsText));
    FrameShown = 1;
    // A new drive may report a missing start picture once again.
    startPictureReported_ = false;
    refreshLabels();
    refreshPanel();
    // The layout is activated first so that width and height include the menu bar before the
    // window is centred on the available area.
    layout()->activate();  // the fixed size, with the menu bar the captions give
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

void DrivingForm::start1Click() {
    {
        std::lock_guard g(driveMutex());
        // Every press of Start clears NotStarted, whether it starts the ticks or pauses them.
        drive().NotStarted = false;
    }
    if (!running_) {
        MMTimer1.Start();
        // Without window timers only the physics timer runs, and the caller drives Timer1Timer and
        // AppIdle.
        if (windowTimers_) {
            Timer1.start();
            IdleTimer.start();
        }
        running_ = true;
        start1->setText(QStringLiteral("一時停止(&S)"));
    } else {
        MMTimer1.Stop();
        Timer1.stop();
        IdleTimer.stop();
        running_ = false;
        start1->setText(QStringLiteral("運転再開(&S)"));
    }
    // Lowering FrameShown makes AppIdle see a changed frame on its next pass, so the picture is
    // drawn again once the ticks run.
    FrameShown -= 1;
    // FrameShown - 1 can meet FramePos (a drive standing at frame 0 after
    // its load set 1): the current frame is drawn again all the same.
    redrawOnStart_ = true;
}

void DrivingForm::Timer1Timer() {
    if (!loaded_) return;
    ValueWindow* values = ValueWindow::instance();
    // Written before the tick, so the tick sees the value window's current visibility.
    displayValues().ValueWindowVisible = values && values->isVisible();
    Session->displayTick();
    const DisplayValues& d = displayValues();
    digi_speed->setText(QString::fromStdString(d.DigitalSpeed));
    Label3->setText(QString::fromStdString(d.ClockText));
    SlopeText->setText(QString::fromStdString(d.SlopeText));
    if (values && values->isVisible()) values->showFigures(d.Values);
    // Read after the tick, which has just updated the display values.
    showCaption();
    MessageLabel->setVisible(d.MessageLabelVisible);
    refreshLabels();
    refreshPanel();
}

void DrivingForm::showCaption() {
    const std::string& caption = displayValues().Caption;
    // The plain default title is shown as it is; any other caption is CP932 text from the drive
    // data.
    setWindowTitle(caption == "Railvane" ? QStringLiteral("Railvane") : fromCp932(caption));
}

void DrivingForm::AppIdle() {
    const std::uint32_t now = timeGetTime();
    // The difference is unsigned, so the test holds when the clock wraps: going from 0xFFFFFFF0 to
    // 0x10 gives 32 ms, which is still too soon.
    if (static_cast<std::uint32_t>(now - LastFrameTime) < 33) return;
    std::int32_t frame;
    {
        std::lock_guard g(driveMutex());
        frame = drive().FramePos;
    }
    // Skips when nothing changed and no redraw is pending, while paused, when there is no bitmap,
    // or when the frame is negative.
    if ((frame == FrameShown && !redrawOnStart_) || !running_ || Pictures.FrameBitmap.isNull() || frame < 0)
        return;
    drawFrame(frame);
    // FrameShown and the time record what is on screen, for the next pass's tests.
    FrameShown = frame;
    LastFrameTime = timeGetTime();
    redrawOnStart_ = false;
}

void DrivingForm::drawFrame(std::int32_t frame) {
    // The whole picture, stretched to fill the view; a frame that does not decode
    // keeps the last picture.
    QMAvi.frame(frame, Pictures.FrameBitmap, CabView->size());
    CabView->update();
}

void DrivingForm::menu_d2Click() {
    std::int32_t frame;
    {
        std::lock_guard g(driveMutex());
        frame = drive().FramePos;
    }
    // Works even while paused, but only for a frame inside the video.
    if (Pictures.FrameBitmap.isNull() || frame < 0 || frame >= QMAvi.frameCount()) return;
    drawFrame(frame);
    FrameShown = frame;
}

void DrivingForm::menu_d1Click() {
    if (HelpWindow* help = HelpWindow::instance()) {
        help->show();
        help->raise();
    }
}

void DrivingForm::S1Click() { Session->soundReset(); }

void DrivingForm::FormActivate() {
    // Only a loaded, unended drive that is not running shows the start picture, and it does so on
    // every activation.
    if (!loaded_ || running_ || Session->ended()) return;
    const std::string& file = Session->loaded().StartPictureFile;
    std::string error;
    if (Pictures.loadFramePicture(file, &error)) {
        CabView->update();
    } else if (!startPictureReported_) {
        // Closing the box activates the form again: one report per drive.
        startPictureReported_ = true;
        showMessageBox(this, MessageKind::Error, QString::fromStdString(error));
    }
}

void DrivingForm::StationClick(QAction* item) {
    if (!loaded_ || Session->ended()) return;
    // The item's object name becomes a station number, bounded by the route's station count.
    const std::int32_t n = DriveSession::stationOfItem(item->objectName().toStdString(), routeData().StationCount);
    Session->stationJump(n);
    refreshLabels();
    refreshPanel();
}

// Closing runs closeEvent, which ends the drive.
void DrivingForm::BackClick() { close(); }

void DrivingForm::FormCloseQuery() {
    if (!loaded_ || Session->ended()) return;
    // An end that fails means the sound was lost. ExitStatus 1 tells the program to end.
    if (!Session->end()) ExitStatus = 1;
    panelView_->clear();
    CabView->update();
}

void DrivingForm::closeEvent(QCloseEvent* event) {
    FormCloseQuery();
    event->accept();
}

bool DrivingForm::event(QEvent* e) {
    // Posted keys are consumed here before normal event handling. An activation also shows the
    // start picture before the base class sees the event.
    if (deliverPostedKey(*this, this, e)) return true;
    if (e->type() == QEvent::WindowActivate) FormActivate();
    return QMainWindow::event(e);
}

void DrivingForm::refreshPanel() {
    if (!loaded_ || Session->ended()) return;
    panelView_->refresh(cabPanel(), Session->formSerial());
    // Raised again so the close button stays above the panel's controls.
    back->raise();
}

void DrivingForm::keydowns(QObject*, VirtualKey& key, ShiftState shift) {
    if (!loaded_ || Session->ended()) return;
    // Any key may change the model, so the labels and the panel are refreshed after each one.
    Session->pressKey(key, shift);
    refreshLabels();
    refreshPanel();
}

void DrivingForm::AsciiDown(QObject*, char& key) {
    if (!loaded_ || Session->ended()) return;
    Session->typeKey(key);
    refreshLabels();
    refreshPanel();
}

void DrivingForm::wheelEvent(QWheelEvent* event) {
    if (!loaded_ || Session->ended()) return;
    // wheelNotches accumulates the angle in wheelAngle_ and returns whole signed notches: -2 gives
    // two downward steps.
    const int notches = DriveSession::wheelNotches(wheelAngle_, event->angleDelta().y());
    for (int i = 0; i < notches; ++i) Session->wheelStep(true);
    for (int i = 0; i > notches; --i) Session->wheelStep(false);
    if (notches != 0) {
        refreshLabels();
        refreshPanel();
    }
}

void DrivingForm::refreshLabels() {
    const HandleLabels& l = Session->labels();
    PowerLabel->setText(fromCp932(l.PowerLabel));
    BrakeLabel->setText(fromCp932(l.BrakeLabel));
    Label1->setText(fromCp932(l.Label1));
    GearLabel->setText(fromCp932(l.GearLabel));
    // The station text comes from the cab panel, not from the session's handle labels.
    Label4->setText(fromCp932(cabPanel().Label4));
}

void DrivingForm::keyPressEvent(QKeyEvent* event) {
    // Falls back to the window's own handling only when no handler took the key.
    if (!deliverKeyPress(*this, this, *event)) QMainWindow::keyPressEvent(event);
}

}  // namespace rv
