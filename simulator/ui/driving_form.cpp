#include "simulator/ui/driving_form.h"

#include <QApplication>
#include <QBitmap>
#include <QCloseEvent>
#include <QDateTime>
#include <QImageReader>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <mutex>

#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "simulator/core/cab/cab_panel.h"
#include "simulator/core/files/controller_load.h"
#include "simulator/core/files/controller_tables.h"
#include "simulator/core/display_tick.h"
#include "simulator/core/train/distance_tables.h"
#include "simulator/core/cab/key_controls.h"
#include "simulator/core/files/keyed_file.h"
#include "simulator/core/train/physics_tick.h"
#include "simulator/core/files/route_file.h"
#include "simulator/core/sound/callouts.h"
#include "simulator/core/sound/sound_loading.h"
#include "simulator/core/files/string_file.h"
#include "simulator/core/files/vehicle_file.h"
#include "simulator/ui/title_menu.h"
#include "simulator/ui/message_box.h"
#include "simulator/ui/needle_view.h"

namespace rv {

namespace {

std::uint32_t nextFormSerial() {
    static std::uint32_t serial = 0;
    return ++serial;
}

QString fromCp932(const std::string& s) { return QString::fromStdString(cp932ToUtf8(s)); }

// The cab view: draws the frame bitmap of its form.
class CabViewWidget : public QWidget {
public:
    CabViewWidget(QWidget* parent, const QImage& frame) : QWidget(parent), frame_(frame) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        if (!frame_.isNull()) p.drawImage(rect(), frame_);
    }

private:
    const QImage& frame_;
};

// Loads a panel picture by its extension: bmp, ico, wmf, emf, jpg, jpeg.
bool readPanelPicture(const std::string& cp932Name, bool needle, QImage& image) {
    const std::string lower = QString::fromStdString(cp932ToUtf8(cp932Name)).toLower().toStdString();
    auto endsWith = [&](const char* ext) {
        const std::string e = ext;
        return lower.size() >= e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0;
    };
    const bool bmp = endsWith(".bmp");
    const bool jpg = endsWith(".jpg") || endsWith(".jpeg");
    const bool ico = endsWith(".ico");
    if (needle ? !bmp : !(bmp || jpg || ico)) return false;  // no loader for wmf/emf here
    QImageReader reader(QString::fromStdString(resolveDataPath(cp932Name).string()),
                        bmp ? "bmp" : jpg ? "jpg" : "ico");
    return reader.read(&image);
}

}  // namespace

DrivingForm::DrivingForm(QWidget* parent, std::function<void(const QString&)> progress)
    : QMainWindow(parent), progress_(std::move(progress)) {
    FormSerial = nextFormSerial();
    setWindowTitle(QStringLiteral("Railvane"));
    auto* client = new QWidget(this);
    client->setFixedSize(640, 440);
    setCentralWidget(client);
    CabView = new CabViewWidget(client, FrameBitmap);
    CabView->setGeometry(0, 0, 480, 240);
    digi_speed = new QLabel(client);
    digi_speed->setGeometry(490, 10, 140, 20);
    MessageLabel = new QLabel(client);
    MessageLabel->setGeometry(0, 426, 480, 14);
    MessageLabel->setAlignment(Qt::AlignCenter);
    MessageLabel->setStyleSheet(QStringLiteral("background: #ffffff; color: #000000"));
    MessageLabel->hide();
    auto label = [client](int y) {
        auto* l = new QLabel(client);
        l->setGeometry(490, y, 140, 20);
        return l;
    };
    Label1 = label(40);
    PowerLabel = label(70);
    BrakeLabel = label(100);
    GearLabel = label(130);
    GearLabel->hide();

    start1 = menuBar()->addMenu(QStringLiteral("Start"));
    startAction = start1->addAction(QStringLiteral("Start"));
    QObject::connect(startAction, &QAction::triggered, this, [this] { start1Click(); });
    GoTo1 = menuBar()->addMenu(QStringLiteral("Move"));

    Timer1.setInterval(100);
    QObject::connect(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    IdleTimer.setInterval(10);
    QObject::connect(&IdleTimer, &QTimer::timeout, this, [this] { AppIdle(); });
    MMTimer1.SetDelay(33);
    MMTimer1.OnTimer = [](QObject*) { physicsTimerTick(); };
    setCurrentDrivingForm(this);
}

DrivingForm::~DrivingForm() {
    stopTicks();
    clearCurrentDrivingForm(this);
}

void DrivingForm::fail(const QString& text) {
    showMessageBox(this, MessageKind::Error, text);
    throw DriveLoadFailed{};
}

void DrivingForm::FormCreate() {
    auto say = [this](const QString& t) {
        if (progress_) progress_(t);
    };
    DriveState& s = drive();
    VehicleData& v = vehicleData();
    RouteData& r = routeData();
    StringData& strings = stringData();
    CabPanel& panel = cabPanel();
    Context = std::make_unique<DriveContext>(DriveContext{s, v, r, strings, panel, &DDSD1});
    Sounds = std::make_unique<DdsdControlSounds>(&DDSD1);
    Controls = std::make_unique<ControlContext>(ControlContext{s, v, r, strings, panel, *Sounds, Labels, keyControlState()});
    Context->Waves = &driveWaves();
    connectDriveControls(*Context, *Controls);
    // Keys the drive posts arrive after the current handler, through the event queue.
    Context->PostKey = [this](std::uint16_t key, std::uint8_t) {
        if (key == kVkReturn)
            QCoreApplication::postEvent(this, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
    };
    Context->CallOnMain = [this](std::function<void()> f) {
        QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
    };
    Context->ShowMessage = [this](DriveMessageKind kind, const std::string& text) {
        showMessageBox(this,
                       kind == DriveMessageKind::Error     ? MessageKind::Error
                       : kind == DriveMessageKind::Warning ? MessageKind::Warning
                                                           : MessageKind::Information,
                       QString::fromStdString(text));
    };
    Context->Markers = &distanceMarkers();

    try {
        Registry registry;
        readControllerPatterns(registry, controllerTables());
        FrameBitmap = QImage(480, 240, QImage::Format_RGB32);
        FrameBitmap.fill(Qt::black);
        say(QStringLiteral("設定ファイルを読み込んでいます"));
        if (auto err = readMasconCodes(resolveDataPath("mascon.dat"), controllerTables()))
            showMessageBox(this, MessageKind::Error, QString::fromStdString(*err));
        lists_.clear();
        readVehicleFile(resolveDataPath(utf8ToCp932(titleChoice().VehicleFileName.toStdString())), v, *this);
        readRouteFile(resolveDataPath(utf8ToCp932(titleChoice().RouteFileName.toStdString())), r, *this, v);
        for (std::int32_t i = r.StationCount - 2; i >= 0; --i) {
            const StationData& st = r.StationTable[static_cast<std::size_t>(i)];
            if (st.Kind != 0 && st.Kind != 2) continue;
            auto* item = new QAction(fromCp932(st.Name), GoTo1);
            item->setObjectName(QStringLiteral("Sta%1").arg(i));
            item->setEnabled(false);  // the station jump is not built yet
            GoTo1->insertAction(GoTo1->actions().value(0), item);
        }
        const MenuCaptions captions = readStringFile(resolveDataPath("railvane.dat"), strings);
        if (captions.start1) start1->setTitle(fromCp932(*captions.start1));
        if (captions.GoTo1) GoTo1->setTitle(fromCp932(*captions.GoTo1));

        say(QStringLiteral("運転台を描画しています"));
        const QSize p = listSize(ImageListId::NotchImageP), b = listSize(ImageListId::NotchImageB),
                    g = listSize(ImageListId::GearImageList);
        buildCabPanel(panel, FormSerial, v, r, {p.width(), p.height(), b.width(), b.height(), g.width(), g.height()},
                      [](const std::string& f, bool needle, std::int32_t& w, std::int32_t& h) {
                          QImage img;
                          if (!readPanelPicture(f, needle, img)) return false;
                          w = img.width();
                          h = img.height();
                          return true;
                      });

        QMAvi.OpenFile(resolveDataPath(strings.Path + r.DataName + ".avi"));
        s.TickCount = r.StartTime;
        s.FramePos = r.StartPos;

        say(QStringLiteral("DirectSoundオブジェクトを作成しています"));
        s.StopShown.fill(false);
        DDSD1.ChannelCount = 256;
        DDSD1.Loaded();
        loadDriveSounds(DDSD1, v, r, driveWaves(), motorSoundGains(),
                        [&](std::string_view t) { say(QString::fromUtf8(t.data(), static_cast<int>(t.size()))); });
        panel.PanelLamps[LampEB].Visible = false;

        say(QStringLiteral("環境をセットアップしています"));
        computeDistanceTables(r, distanceMarkers());

        s.DoorsOpen = true;
        s.DoorOpening = true;
        s.FrameAccum = 0;
        settleVehicleBrakeSteps(v);
        s.PowerHandle = 0;
        s.PowerNotch = 0;
        s.BrakeHandle = -v.Brake;
        s.BrakeNotch = -v.Brake;
        s.Speed = 0;
        s.Reverser = 1;
        s.PressBC = static_cast<Fixed>(v.EBPress) * kFixedScale;
        s.PressMR = static_cast<Fixed>(v.HighAirPress) * kFixedScale;
        s.SignShown = s.SignalShown = s.SignalDrawn = s.SignalNumber = kNone;
        s.NotStarted = true;
        s.Distance = 0;
        DDSD1.SetPrimaryFormat(22050, 8, false);
        s.AtsLimit = kNone;
        s.AdhesionBase = 3450;
        s.TimerTicks = 0;
        s.ForceMain = 0;
        DisplayValues& d = displayValues();
        d = DisplayValues{};
        d.Voltmeter = 1000;
        d.VehicleFileName = utf8ToCp932(titleChoice().VehicleFileName.toStdString());
        s.LineVoltage = 1500 * kFixedScale;
        s.DistanceToStop = 0;
        s.GearNow = s.GearTarget = 0;
        physicsLink().VideoFrameCount = QMAvi.GetFrameCount();
        s.SpeedUnitIndex = 0;
        s.PrecedingFrame = r.StartPos + r.PreTimeFrames;
        GearLabel->setVisible(v.Engine_Type == 0);
        Labels.GearLabel = utf8ToCp932("変");
        Labels.Label1 = strings.Forward;
        Controls->NotchImagePCount = static_cast<std::int32_t>(lists_[ImageListId::NotchImageP].second.size());
        Controls->NotchImageBCount = static_cast<std::int32_t>(lists_[ImageListId::NotchImageB].second.size());
        Controls->VideoFrameCount = QMAvi.GetFrameCount();
        masconupdate(*Controls);
        refreshLabels();
        checkVehicleBrakeSteps(v);
        s.StaffShown = false;
        FrameShown = -1;
        s.DepartureDone.fill(false);
        s.StationDone.fill(false);
    } catch (const DataFileError& e) {
        fail(fromCp932(e.message()));
    } catch (const DataCheckError& e) {
        fail(fromCp932(e.message()));
    } catch (const PanelPictureError& e) {
        fail(fromCp932(e.FileName) + QStringLiteral("が見つかりません"));
    }
    refreshPanel();
    AppIdle();
}

bool DrivingForm::loadBitmap(const std::string& fileName) {
    QImageReader reader(QString::fromStdString(resolveDataPath(fileName).string()), "bmp");
    return reader.read(&loadBitmap_);
}

void DrivingForm::sizeListToLoadBitmap(ImageListId list) {
    auto& entry = lists_[list];
    if (entry.first != loadBitmap_.size()) {
        entry.first = loadBitmap_.size();
        entry.second.clear();
    }
}

void DrivingForm::appendLoadBitmap(ImageListId list) { lists_[list].second.push_back(loadBitmap_); }

QSize DrivingForm::listSize(ImageListId list) const {
    auto it = lists_.find(list);
    return it == lists_.end() ? QSize() : it->second.first;
}

void DrivingForm::refreshPanel() {
    QWidget* client = centralWidget();
    forEachPanelControl(cabPanel(), [&](PanelControl& c) {
        auto it = views_.find(&c);
        const bool shown = c.Exists && c.Parent == FormSerial;
        const bool needle = &c >= &cabPanel().PanelMeters[0] && &c <= &cabPanel().PanelMeters.back();
        if (!shown) {
            if (it != views_.end()) it->second->hide();
            return;
        }
        QWidget* w = it == views_.end() ? nullptr : it->second;
        if (!w || w->property("rev").toUInt() != c.Revision || w->property("serial").toUInt() != c.Serial ||
            w->property("pic").toInt() != c.PictureIndex) {
            delete w;
            if (needle) {
                w = makeNeedle(client, resolveDataPath(c.PictureFile));
            } else {
                auto* l = new QLabel(client);
                QImage img;
                if (!c.PictureFile.empty()) readPanelPicture(c.PictureFile, false, img);
                CabPanel& panel = cabPanel();
                const ImageListId list = &c == &panel.Lamp_P            ? ImageListId::NotchImageP
                                         : &c == &panel.Lamp_B          ? ImageListId::NotchImageB
                                         : &c == &panel.SignalImage     ? ImageListId::SignalImageList
                                         : &c == &panel.SpeedLimitImage ? ImageListId::OtherImageList
                                                                        : ImageListId::GearImageList;
                const bool listed = &c == &panel.Lamp_P || &c == &panel.Lamp_B || &c == &panel.Lamp_Gear ||
                                    &c == &panel.SignalImage || &c == &panel.SpeedLimitImage;
                if (listed && c.PictureIndex >= 0) {
                    const auto& pics = lists_[list].second;
                    if (static_cast<std::size_t>(c.PictureIndex) < pics.size()) img = pics[static_cast<std::size_t>(c.PictureIndex)];
                }
                if (&c == &panel.SignalLabel) {
                    l->setText(fromCp932(c.Caption));
                    l->setAlignment(Qt::AlignCenter);
                }
                if (!img.isNull()) {
                    QPixmap pm = QPixmap::fromImage(img);
                    if (c.Transparent)
                        pm.setMask(pm.createMaskFromColor(img.pixelColor(0, img.height() - 1)));
                    l->setPixmap(pm);
                }
                w = l;
            }
            w->setObjectName(QString::fromStdString(c.Name));
            w->setProperty("rev", c.Revision);
            w->setProperty("serial", c.Serial);
            w->setProperty("pic", c.PictureIndex);
            views_[&c] = w;
        }
        if (needle) setNeedleAngle(w, static_cast<int>(c.Angle));
        w->setGeometry(c.Left, c.Top, c.Width, c.Height);
        w->setVisible(c.Visible);
        w->raise();
    });
}

void DrivingForm::start1Click() {
    std::unique_lock lock(driveMutex(), std::defer_lock);
    if (!running_) {
        {
            std::lock_guard g(driveMutex());
            drive().NotStarted = false;
        }
        running_ = true;
        MMTimer1.Start();
        Timer1.start();
        IdleTimer.start();
    } else {
        stopTicks();
    }
}

void DrivingForm::stopTicks() {
    if (!running_) return;
    running_ = false;
    MMTimer1.Stop();
    Timer1.stop();
    IdleTimer.stop();
}

void DrivingForm::Timer1Timer() {
    {
        std::lock_guard g(driveMutex());
        displayTick(*Context, displayValues());
    }
    const DisplayValues& d = displayValues();
    digi_speed->setText(QString::fromStdString(d.DigitalSpeed));
    setWindowTitle(d.Caption == "Railvane" ? QStringLiteral("Railvane") : fromCp932(d.Caption));
    MessageLabel->setVisible(d.MessageLabelVisible);
    refreshLabels();
    refreshPanel();
}

void DrivingForm::AppIdle() {
    std::int32_t frame;
    {
        std::lock_guard g(driveMutex());
        frame = drive().FramePos;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (frame == FrameShown || now - lastDraw_ < 33) return;
    lastDraw_ = now;
    if (QMAvi.GetFrame(frame, FrameBitmap)) {
        FrameShown = frame;
        CabView->update();
    }
}

void DrivingForm::keydowns(QObject*, VirtualKey& key, ShiftState shift) {
    if (!Controls) return;
    {
        std::lock_guard g(driveMutex());
        rv::keydowns(*Controls, key, shift);
    }
    refreshLabels();
    refreshPanel();
}

void DrivingForm::AsciiDown(QObject*, char& key) {
    if (!Controls) return;
    {
        std::lock_guard g(driveMutex());
        rv::AsciiDown(*Controls, key);
    }
    refreshLabels();
    refreshPanel();
}

void DrivingForm::wheelEvent(QWheelEvent* event) {
    if (!Controls) return;
    {
        std::lock_guard g(driveMutex());
        if (event->angleDelta().y() < 0)
            WheelD(*Controls);
        else if (event->angleDelta().y() > 0)
            WheelU(*Controls);
    }
    refreshLabels();
    refreshPanel();
}

void DrivingForm::refreshLabels() {
    PowerLabel->setText(fromCp932(Labels.PowerLabel));
    BrakeLabel->setText(fromCp932(Labels.BrakeLabel));
    Label1->setText(fromCp932(Labels.Label1));
    GearLabel->setText(fromCp932(Labels.GearLabel));
}

void DrivingForm::keyPressEvent(QKeyEvent* event) {
    if (!deliverKeyPress(*this, this, *event)) QMainWindow::keyPressEvent(event);
}

void DrivingForm::closeEvent(QCloseEvent* event) {
    stopTicks();
    {
        std::lock_guard g(driveMutex());
        DriveState& s = drive();
        s.SafetyEmergency = false;
        s.SpeedCheckBrake = false;
        s.PatternState = 0;
        s.PatternPrev = 0;
        s.DistanceToStop = 0;
        kanko_queue_clear(s);
    }
    event->accept();
}

}  // namespace rv
