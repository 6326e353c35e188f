// Message boxes under openbox whose parent window is hidden: a missing help
// text at the start, a load that fails. Each box stands in the middle of the
// screen, or of the title menu when that shows, and is wide enough for the
// window manager to write its caption whole.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "simulator/ui/message_box.h"
#include "simulator/ui/program_lifetime.h"
#include "simulator/ui/title_menu.h"
#include "tests/support/temp_dir.h"
#include "tests/wm/wm_fixture.h"

namespace {

const QString kCaption = QStringLiteral("Railvane");

// A data folder with the title pictures and, when asked, the help text.
struct DataFolder {
    rvtest::TempDir data, program;
    rvtest::ScopedCwd cwd{data.path()};
    explicit DataFolder(bool helpText) {
        QImage title(64, 48, QImage::Format_RGB32);
        title.fill(Qt::darkBlue);
        std::filesystem::create_directories(data.path() / "image" / "title");
        for (int i = 1; i <= 9; ++i)
            title.save(QString::fromStdString((data.path() / "image" / "title" / ("0" + std::to_string(i) + ".jpg")).string()),
                       "jpg");
        if (helpText) data.write("operation.dat", "Help\r\ntext\r\n");
    }
};

// How the window manager draws the caption in an active frame's title bar:
// the pixels that change when a wide window's title changes from the caption
// to a blank, cut to the box they fill. The frame may still change its looks
// (the window manager draws the focus a moment after it gives it): a taking
// counts when the caption, put back, is drawn as before.
QImage captionAsDrawn(rvtest::WindowManagerView& wm, const QString& caption) {
    QWidget wide;
    wide.setWindowTitle(caption);
    wide.resize(600, 80);
    wide.show();
    wide.activateWindow();
    if (!wm.frameShows(wide) || !QTest::qWaitForWindowActive(&wide, rvtest::kWindowDeadlineMs)) return {};
    const QRect frame = wm.frame(wide);
    const QRect bar(frame.topLeft(), QSize(frame.width(), wm.x().clientOf(wide.winId()).y() - frame.y()));
    // The bar as drawn once two looks in a row agree.
    auto settled = [&](const std::function<bool(const QImage&)>& wanted) {
        QImage last;
        bool ok = QTest::qWaitFor([&] {
            const QImage now = wm.x().grab(bar);
            const bool same = !now.isNull() && now == last && wanted(now);
            last = now;
            return same;
        }, rvtest::kWindowDeadlineMs);
        return ok ? last : QImage();
    };
    QElapsedTimer time;
    time.start();
    while (time.elapsed() < 2 * rvtest::kWindowDeadlineMs) {
        const QImage with = settled([](const QImage&) { return true; });
        wide.setWindowTitle(QStringLiteral(" "));
        const QImage without = settled([&](const QImage& now) { return now != with; });
        wide.setWindowTitle(caption);
        if (with.isNull() || without.isNull() ||
            !QTest::qWaitFor([&] { return wm.x().grab(bar) == with; }, rvtest::kWindowDeadlineMs / 3))
            continue;
        QRect ink;
        for (int y = 0; y < with.height(); ++y)
            for (int x = 0; x < with.width(); ++x)
                if (with.pixel(x, y) != without.pixel(x, y)) ink |= QRect(x, y, 1, 1);
        if (!ink.isEmpty()) return with.copy(ink);
    }
    return {};
}

bool contains(const QImage& image, const QImage& part) {
    if (part.isNull() || image.width() < part.width() || image.height() < part.height()) return false;
    for (int y = 0; y + part.height() <= image.height(); ++y)
        for (int x = 0; x + part.width() <= image.width(); ++x)
            if (image.copy(x, y, part.width(), part.height()) == part) return true;
    return false;
}

// What the window manager did with one message box.
struct SeenBox {
    QString text;
    QRect client, frame, anchor;
    bool captionWhole = false;
};

// Looks at each message box that opens while it lives: once the box stands
// centred on `anchor()` (anywhere when that is empty) with its caption whole,
// or after the deadline, it notes what it saw and closes the box.
class BoxWatch {
public:
    BoxWatch(rvtest::WindowManagerView& wm, QImage caption, std::function<QRect()> anchor)
        : wm_(wm), caption_(std::move(caption)), anchor_(std::move(anchor)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start();
    }
    std::vector<SeenBox> seen;

private:
    void look() {
        QMessageBox* box = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
        if (!box) {
            current_ = nullptr;
            return;
        }
        if (box != current_) {
            current_ = box;
            since_.start();
        }
        SeenBox s;
        s.text = box->text();
        s.frame = wm_.frame(*box);
        s.client = wm_.x().clientOf(box->winId());
        s.anchor = anchor_();
        if (s.frame.isEmpty()) return;  // not taken in by the window manager yet
        const QRect bar(s.frame.topLeft(), QSize(s.frame.width(), s.client.y() - s.frame.y()));
        s.captionWhole = box->isActiveWindow() && contains(wm_.x().grab(bar), caption_);
        const QPoint off = s.client.center() - s.anchor.center();
        const bool centred = s.anchor.isEmpty() || (std::abs(off.x()) <= 1 && std::abs(off.y()) <= 1);
        if ((centred && s.captionWhole) || since_.elapsed() > rvtest::kWindowDeadlineMs) {
            seen.push_back(s);
            box->done(QMessageBox::Ok);
        }
    }

    rvtest::WindowManagerView& wm_;
    QImage caption_;
    std::function<QRect()> anchor_;
    QTimer timer_;
    QPointer<QMessageBox> current_;
    QElapsedTimer since_;
};

void expectCentredWhole(const SeenBox& b) {
    SCOPED_TRACE(b.text.toStdString());
    EXPECT_LE(std::abs(b.client.center().x() - b.anchor.center().x()), 1) << rvtest::describe(b.client);
    EXPECT_LE(std::abs(b.client.center().y() - b.anchor.center().y()), 1) << rvtest::describe(b.client);
    EXPECT_TRUE(b.frame.contains(b.client)) << rvtest::describe(b.frame);
    EXPECT_TRUE(b.captionWhole) << "the title bar of " << rvtest::describe(b.frame) << " cuts the caption";
}

// The boxes' caption is the program's name, as the program sets it; the
// window manager's drawing of it is taken first, from a wide window.
class MessageBoxUnderAWindowManager : public testing::Test {
protected:
    void SetUp() override {
        name_ = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(kCaption);
        ASSERT_TRUE(wm.connected());
        caption = captionAsDrawn(wm, kCaption);
        ASSERT_FALSE(caption.isNull()) << "the window manager draws no caption";
    }
    void TearDown() override { QCoreApplication::setApplicationName(name_); }

    rvtest::WindowManagerView wm;
    QImage caption;

private:
    QString name_;
};

const QRect kScreen(0, 0, rvtest::kScreenWidth, rvtest::kScreenHeight);

// At the start the title menu is not shown yet: the help window's box about
// the missing "operation.dat" stands in the middle of the screen.
TEST_F(MessageBoxUnderAWindowManager, AMissingHelpTextIsReportedInTheMiddleOfTheScreen) {
    DataFolder folder(false);
    BoxWatch watch(wm, caption, [] { return kScreen; });
    const bool quitOnLast = QGuiApplication::quitOnLastWindowClosed();
    {
        rv::ProgramWindows windows;
        windows.Form5.ProgramDir = folder.program.path();
        windows.start();
    }
    QGuiApplication::setQuitOnLastWindowClosed(quitOnLast);
    ASSERT_EQ(watch.seen.size(), 1u);
    EXPECT_EQ(watch.seen[0].text, QStringLiteral("File not found: operation.dat"));
    expectCentredWhole(watch.seen[0]);
}

// A load that fails while the title menu shows: the driving form that reports
// it is not shown yet, and its boxes (the missing "mascon.dat" it goes on
// without, then the missing vehicle file that ends the program) stand in the
// middle of the title menu, wherever that is.
TEST_F(MessageBoxUnderAWindowManager, ALoadErrorIsReportedInTheMiddleOfTheTitleMenu) {
    DataFolder folder(true);
    rv::TitleMenu menu;
    menu.ProgramDir = folder.program.path();
    menu.FormCreate();
    menu.Timer1.stop();  // the ticks come by hand
    menu.Timer1Timer();
    // Moved aside before it shows, so that the window manager is asked for one
    // place only. Moved again right after the menu's own move, the window could
    // go back: Qt may take the window manager's late word on the first move for
    // the window's place, and the resize at the load sends that place.
    const QRect aside(QPoint(40, 60), QSize(640, 480));
    menu.move(aside.topLeft());
    menu.show();
    ASSERT_TRUE(wm.frameBecomes(menu, aside)) << wm.lastFrame();
    BoxWatch watch(wm, caption, [&] { return wm.frame(menu); });
    // The failed load ends the program's loop, as it ends the program.
    QTimer::singleShot(0, &menu, [&] { menu.TrainClick(0); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    guard.start(2 * rvtest::kWindowDeadlineMs + 30000);
    EXPECT_NE(QCoreApplication::exec(), -1) << "the failed load does not end the program";
    EXPECT_NE(menu.ExitStatus, 0);
    ASSERT_EQ(watch.seen.size(), 2u);
    EXPECT_EQ(watch.seen[0].text, QString::fromUtf8("mascon.datが見つかりません"));
    EXPECT_EQ(watch.seen[1].text, QString::fromUtf8("車両ファイルに誤りがあります"));
    for (const SeenBox& b : watch.seen) {
        EXPECT_EQ(b.anchor.topLeft(), aside.topLeft()) << "the title menu has moved";
        expectCentredWhole(b);
    }
}

// A box over a window that shows stands where Qt puts it, over that window,
// and it too is wide enough for its caption.
TEST_F(MessageBoxUnderAWindowManager, ABoxOverAShownWindowWritesItsCaptionWhole) {
    QWidget form;
    form.resize(400, 300);
    form.show();
    ASSERT_TRUE(wm.frameShows(form));
    BoxWatch watch(wm, caption, [] { return QRect(); });
    rv::showMessageBox(&form, rv::MessageKind::Information, QStringLiteral("OK"));
    ASSERT_EQ(watch.seen.size(), 1u);
    EXPECT_TRUE(watch.seen[0].captionWhole) << "the title bar of " << rvtest::describe(watch.seen[0].frame)
                                            << " cuts the caption";
}

}  // namespace
