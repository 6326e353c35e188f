#include "simulator/ui/title_menu.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QRandomGenerator>
#include <QScreen>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/paths.h"
#include "platform/vfw_audio.h"
#include "simulator/ui/driving_form.h"
#include "simulator/ui/picture_button.h"
#include "simulator/ui/message_box.h"

namespace rv {

namespace {

FileOpener& opener() {
    static FileOpener o = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return o;
}

// The movie phase ends after 1400 ticks of 100 ms at the latest; a little
// more sound than that is read, for ticks that come late.
constexpr double kMovieSeconds = 150;
// A header with more frames per second than this is damaged.
constexpr double kMaxMovieFps = 1000;

QString dataPath(const char* cp932Name, const std::filesystem::path& base = {}) {
    return QString::fromStdString(resolveDataPath(cp932Name, base).string());
}

// The movie display: a click ends the movie phase.
class MovieView : public QLabel {
public:
    MovieView(QWidget* parent, std::function<void()> click) : QLabel(parent), click_(std::move(click)) {}

protected:
    void mousePressEvent(QMouseEvent*) override { click_(); }

private:
    std::function<void()> click_;
};

// Ends the loop of a drive when its driving form is hidden: closed by its
// close button or its close box, or by the end of the drive.
class EndOfDrive : public QObject {
public:
    EndOfDrive(QWidget* form, QEventLoop& loop) : form_(form), loop_(loop) { form_->installEventFilter(this); }
    ~EndOfDrive() override { form_->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        // A minimised form gets a hide event too, but stays visible.
        if (watched == form_ && e->type() == QEvent::Hide && !form_->isVisible()) loop_.quit();
        return QObject::eventFilter(watched, e);
    }

private:
    QWidget* form_;
    QEventLoop& loop_;
};

}  // namespace

FileOpener setFileOpener(FileOpener o) {
    FileOpener old = std::move(opener());
    opener() = o ? std::move(o) : FileOpener([](const QUrl& url) { return QDesktopServices::openUrl(url); });
    return old;
}

TitleMenu::TitleMenu(QWidget* parent) : QWidget(parent, Qt::FramelessWindowHint) {
    // A box of a form not shown yet (a load that fails) stands over the menu.
    setMessageBoxHome(this);
    setWindowTitle(QStringLiteral("Railvane"));
    setFixedSize(640, 480);
    Image1 = new QLabel(this);
    Image1->setGeometry(0, 0, 640, 480);
    Label1 = new QLabel(this);
    Label1->setGeometry(0, 480, 640, 18);
    Label1->setStyleSheet(QStringLiteral("background: #ffffff; color: #000000"));
    auto button = [this](const QString& text, int x, int y, int w, int h, QColor plate, int captionLeft = 0) {
        auto* b = new PictureButton(this, text, QRect(x, y, w, h), plate, captionLeft);
        b->hide();
        return b;
    };
    const QColor route(20, 60, 130), alternate(150, 80, 10), small(60, 60, 60);
    // The route captions stand right of the widest alternate-train overlay.
    constexpr int overlay = 52;
    Train1 = button(QStringLiteral("Route 1"), 11, 360, 163, 50, route, overlay);
    Train2 = button(QStringLiteral("Route 2"), 122, 420, 163, 50, route, overlay);
    Train3 = button(QStringLiteral("Route 3"), 295, 390, 163, 50, route, overlay);
    train4 = button(QStringLiteral("Route 4"), 468, 360, 163, 50, route, overlay);
    TrainA = button(QStringLiteral("Alt"), 122, 420, 46, 50, alternate);
    TrainB = button(QStringLiteral("Alt"), 295, 390, 52, 50, alternate);
    TrainC = button(QStringLiteral("Alt"), 468, 360, 47, 50, alternate);
    HELP = button(QStringLiteral("HELP"), 11, 429, 50, 19, small);
    Quit = button(QStringLiteral("QUIT"), 11, 453, 50, 19, small);
    loading = new QLabel(QStringLiteral("Loading..."), this);
    loading->setGeometry(257, 231, 100, 20);
    loading->setStyleSheet(QStringLiteral("background: #ffffff; color: #000000"));
    loading->hide();
    DXDraw1 = new MovieView(this, [this] { aviclick(); });
    DXDraw1->setGeometry(0, 0, 320, 240);
    DXDraw1->setStyleSheet(QStringLiteral("background: #000000"));

    PictureButton* routes[] = {Train1, Train2, Train3, train4, TrainA, TrainB, TrainC};
    const int routeOf[] = {0, 1, 2, 3, 1, 2, 3};
    for (int i = 0; i < 7; ++i) routes[i]->OnClick = [this, r = routeOf[i]] { TrainClick(r); };
    HELP->OnClick = [this] { helpclick(); };
    Quit->OnClick = [this] { QuitClick(); };
    Timer1.setInterval(100);
    QObject::connect(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    movieTimer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&movieTimer_, &QTimer::timeout, this, [this] { nextMovieFrame(); });
    ProgramDir = QCoreApplication::applicationDirPath().toStdString();
    MovieClock = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
}

TitleMenu::~TitleMenu() { closeMovieSound(); }

void TitleMenu::FormCreate() {
    setFixedSize(320, 240);
    // Screen-centred for the movie; the end of the movie phase keeps it centred.
    if (const QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        place_ = QPoint(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
    move(place_);
    TitleTicks = 0;
    Timer1.start();
    const QString movie = dataPath("move\\opening.avi", ProgramDir);
    if (QFileInfo::exists(movie)) {
        movieFile_ = movie;
        movieShown_ = -1;
        movie_ = std::make_unique<TQMAvi>();
        if (movie_->OpenFile(movie.toStdString()) && movie_->GetFrameCount() > 0) {
            movieFps_ = movie_->GetFramesPerSecond();
            if (!(movieFps_ > 0 && movieFps_ <= kMaxMovieFps)) movieFps_ = 1000.0 / 33;
            openMovieSound(movie.toStdString());
            // Looks twice per frame, so that no picture comes more than half a frame late.
            movieTimer_.setInterval(std::clamp(static_cast<int>(500 / movieFps_), 5, 33));
            movieTimer_.start();
        } else
            showMessageBox(this, MessageKind::Error, QStringLiteral("オープニングムービーを開けません"));
    }
    showButtons(false);
    setOverlays(false);
    const int pick = static_cast<int>(QRandomGenerator::global()->bounded(9));
    const std::string name = QStringLiteral("image\\title\\%1.jpg").arg(pick + 1, 2, 10, QLatin1Char('0')).toStdString();
    const QString title = dataPath(name.c_str());
    QImageReader reader(title, "jpg");
    QImage img;
    if (reader.read(&img))
        Image1->setPixmap(QPixmap::fromImage(img));
    else
        showMessageBox(this, MessageKind::Error, reader.errorString() + QStringLiteral(": ") + title);
}

// The sound plays from a buffer of its own. Without a device, or when the
// track does not decode (the reader logs why), the movie plays silently.
void TitleMenu::openMovieSound(const std::filesystem::path& movie) {
    closeMovieSound();
    AviSound sound;
    if (readAviSound(movie, kMovieSeconds, sound) != AviSoundRead::Ok || sound.samples.empty()) return;
    if (ds::failed(ds::createDevice(soundDevice_)) || !soundDevice_) {
        soundDevice_.reset();
        return;
    }
    soundDevice_->setCooperativeLevel(this, ds::kLevelNormal);
    ds::BufferDesc desc;
    desc.flags = ds::kBufferStatic;
    desc.bufferBytes = static_cast<std::uint32_t>(sound.samples.size());
    desc.format = &sound.format;
    void* p1 = nullptr;
    void* p2 = nullptr;
    std::uint32_t n1 = 0, n2 = 0;
    ds::Result r = soundDevice_->createSoundBuffer(desc, movieSound_);
    if (!ds::failed(r) && movieSound_) r = movieSound_->lock(0, desc.bufferBytes, &p1, &n1, &p2, &n2);
    if (!ds::failed(r) && movieSound_ && p1) {
        std::memcpy(p1, sound.samples.data(), std::min<std::size_t>(n1, sound.samples.size()));
        r = movieSound_->unlock(p1, n1, p2, n2);
    }
    if (ds::failed(r) || !movieSound_ || !p1) {
        qWarning("%s: its sound cannot be played (error %08x)", movie.string().c_str(), unsigned(r));
        closeMovieSound();
    }
}

void TitleMenu::closeMovieSound() {
    if (movieSound_) movieSound_->stop();
    ds::release(movieSound_);
    ds::release(soundDevice_);
}

void TitleMenu::nextMovieFrame() {
    if (!movie_) {
        movieTimer_.stop();
        return;
    }
    const std::int64_t now = MovieClock();
    if (movieShown_ < 0) movieStart_ = now;
    const double due = movieShown_ < 0 ? 0 : std::floor(static_cast<double>(now - movieStart_) * movieFps_ / 1000.0);
    if (due >= movie_->GetFrameCount()) {  // the last picture stays; the sound plays out
        movieTimer_.stop();
        return;
    }
    if (due <= movieShown_) return;
    if (!movie_->GetFrame(static_cast<std::int32_t>(due), movieBitmap_)) {
        movieTimer_.stop();
        return;
    }
    DXDraw1->setPixmap(QPixmap::fromImage(movieBitmap_).scaled(320, 240));
    if (movieShown_ < 0 && movieSound_) movieSound_->play(0);
    movieShown_ = static_cast<int>(due);
}

void TitleMenu::Timer1Timer() {
    if (movieFile_.isEmpty() && !DXDraw1->isHidden()) aviclick();
    if (TitleTicks == 1400 && !DXDraw1->isHidden()) aviclick();
    TitleTicks += 1;
    QWidget* reveal[] = {Train1, Train2, Train3, train4, HELP, Quit};
    for (int i = 0; i < 6; ++i)
        if (TitleTicks > 2 + i) reveal[i]->show();
}

void TitleMenu::aviclick() {
    showButtons(false);
    setOverlays(false);
    TitleTicks = 0;
    if (!movieFile_.isEmpty()) {
        movieTimer_.stop();
        movie_.reset();
    }
    closeMovieSound();
    DXDraw1->hide();
    setFixedSize(640, 480);
    place_ -= QPoint(160, 120);
    move(place_);
}

void TitleMenu::showButtons(bool shown) {
    for (QWidget* w : {static_cast<QWidget*>(Train1), static_cast<QWidget*>(Train2),
                       static_cast<QWidget*>(Train3), static_cast<QWidget*>(train4),
                       static_cast<QWidget*>(HELP), static_cast<QWidget*>(Quit)})
        w->setVisible(shown);
}

void TitleMenu::setOverlays(bool shown) {
    TrainA->setVisible(shown);
    TrainB->setVisible(shown);
    TrainC->setVisible(shown);
    if (shown) {
        TrainA->raise();
        TrainB->raise();
        TrainC->raise();
    }
    titleChoice().AlternateTrain = shown;
}

void TitleMenu::keyPressEvent(QKeyEvent* event) {
    const auto mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (mods == Qt::ShiftModifier && QApplication::mouseButtons() == Qt::NoButton) setOverlays(true);
    QWidget::keyPressEvent(event);
}

void TitleMenu::keyReleaseEvent(QKeyEvent* event) {
    setOverlays(false);
    QWidget::keyReleaseEvent(event);
}

void TitleMenu::TrainClick(int route) {
    Timer1.stop();
    showButtons(true);
    loading->show();
    loading->repaint();
    TitleChoice& choice = titleChoice();
    choice = titleChoiceFor(route, choice.AlternateTrain);
    setFixedSize(640, 498);
    Label1->setText(QStringLiteral("Formを作成しています"));
    Label1->repaint();
    // The form of the last drive has ended its drive; it goes now.
    delete Form1;
    Form1 = new DrivingForm(
        nullptr,
        [this](const QString& t) {
            Label1->setText(t);
            Label1->repaint();
        },
        Ticks);
    try {
        Form1->FormCreate();
    } catch (const DriveLoadFailed& f) {
        ExitStatus = f.Status;
        QCoreApplication::exit(f.Status);
        return;
    }
    hide();
    // The drive runs in a loop of its own until its form closes, but no window
    // is blocked: the help window and the value window that the drive opens
    // take the mouse and the keys beside the driving form.
    auto* form = Form1;
    QEventLoop loop;
    EndOfDrive end(form, loop);
    Form1->show();
    Form1->activateWindow();
    // Without a window manager no activation comes: the start picture all the same.
    if (!Form1->isActiveWindow()) Form1->FormActivate();
    if (form->isVisible()) loop.exec();
    form->hide();
    loading->hide();
    setFixedSize(640, 480);
    setOverlays(false);
    if (form->ExitStatus) {
        ExitStatus = form->ExitStatus;
        QCoreApplication::exit(ExitStatus);
        return;
    }
    // The menu comes back to its own place: a window manager may place a
    // window shown again anew, and the one that took in the resize to 498
    // may report any position for it meanwhile.
    move(place_);
    show();
}

void TitleMenu::helpclick() {
    const QFileInfo info(dataPath("readme.html"));
    const QString page = info.absoluteFilePath();
    if (opener()(QUrl::fromLocalFile(page))) return;
    // The desktop opens a page through xdg-open: without it nothing opens one.
    const QString why = info.exists() ? QStringLiteral("no program to open HTML pages") : QStringLiteral("file not found");
    showMessageBox(this, MessageKind::Error, QStringLiteral("ヘルプを開けません: ") + page + "（" + why + "）");
}

void TitleMenu::QuitClick() {
    delete Form1;
    Form1 = nullptr;
    close();
}

}  // namespace rv
