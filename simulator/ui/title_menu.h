#pragma once
// The title menu: the opening movie, a random title picture, the route
// buttons that appear one by one, and a new driving form for every drive.
// Closing it ends the program.
#include <QImage>
#include <QLabel>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <QUrl>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "components/QMAvi.h"
#include "platform/dsound.h"
#include "simulator/core/drive_session.h"
#include "simulator/ui/driving_form.h"

namespace rv {

class PictureButton;

// Opens a file with the desktop's default program; false when none could be
// started. Replaceable, so that tests start no browser.
using FileOpener = std::function<bool(const QUrl& file)>;
FileOpener setFileOpener(FileOpener opener);

class TitleMenu : public QWidget {
public:
    explicit TitleMenu(QWidget* parent = nullptr);
    ~TitleMenu() override;

    void FormCreate();
    void Timer1Timer();
    void aviclick();
    // Route buttons 0..3 (Train1, Train2, Train3, train4); runs the drive.
    void TrainClick(int route);
    void QuitClick();
    void helpclick();

    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    PictureButton* Train1 = nullptr;
    PictureButton* Train2 = nullptr;
    PictureButton* Train3 = nullptr;
    PictureButton* train4 = nullptr;
    PictureButton* TrainA = nullptr;
    PictureButton* TrainB = nullptr;
    PictureButton* TrainC = nullptr;
    PictureButton* HELP = nullptr;
    PictureButton* Quit = nullptr;
    QLabel* loading = nullptr;
    QLabel* DXDraw1 = nullptr;
    QTimer Timer1;
    int TitleTicks = 0;
    // The last driving form, or null. A new drive frees the one before.
    DrivingForm* Form1 = nullptr;
    // Where the ticks of the drives come from; tests step them by hand.
    DriveTicks Ticks;
    // Set by a load that failed: the status the program ends with.
    int ExitStatus = 0;
    // The folder the opening movie is looked up in: the program's own. Tests
    // point it elsewhere before FormCreate.
    std::filesystem::path ProgramDir;

    // Shows the movie's frame that is due: the first at once, then as many
    // frames per second as the movie's header gives (about 30 when it gives
    // none), counted on MovieClock from the first, so that the pictures keep
    // time with the sound. The first frame starts the movie's sound. The movie
    // timer calls it.
    void nextMovieFrame();
    // Milliseconds of a steady clock. Tests set their own.
    std::function<std::int64_t()> MovieClock;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void setOverlays(bool shown);
    void showButtons(bool shown);
    void openMovieSound(const std::filesystem::path& movie);
    void closeMovieSound();
    // Where the menu stands: set at creation and at the end of the movie
    // phase, never read back from the window, whose position a window
    // manager reports late or not at all while the menu changes its size.
    QPoint place_;
    QString movieFile_;  // empty: no movie
    std::unique_ptr<TQMAvi> movie_;
    QTimer movieTimer_;
    double movieFps_ = 0;
    std::int64_t movieStart_ = 0;  // MovieClock at the first frame
    int movieShown_ = -1;          // the frame shown last, -1 before the first
    QImage movieBitmap_;
    // The movie's sound track on a sound device of the title menu's own; both
    // null when the movie has no sound or no device opens.
    std::unique_ptr<ds::SoundDevice> soundDevice_;
    std::unique_ptr<ds::SoundBuffer> movieSound_;
};

}  // namespace rv
