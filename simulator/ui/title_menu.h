#pragma once
// The title menu: the opening movie, a random title picture, the route
// buttons that appear one by one, and a new driving form for every drive.
// Closing it ends the program.
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "components/QMAvi.h"

namespace rv {

class DrivingForm;

// The choice of the title menu; kept from one drive to the next.
struct TitleChoice {
    QString VehicleFileName;
    QString RouteFileName;
    bool AlternateTrain = false;
};
TitleChoice& titleChoice();

class TitleMenu : public QWidget {
public:
    explicit TitleMenu(QWidget* parent = nullptr);

    void FormCreate();
    void Timer1Timer();
    void aviclick();
    // Route buttons 0..3 (Train1, Train2, Train3, train4); runs the drive.
    void TrainClick(int route);
    void QuitClick();

    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* Train1 = nullptr;
    QPushButton* Train2 = nullptr;
    QPushButton* Train3 = nullptr;
    QPushButton* train4 = nullptr;
    QPushButton* TrainA = nullptr;
    QPushButton* TrainB = nullptr;
    QPushButton* TrainC = nullptr;
    QPushButton* HELP = nullptr;
    QPushButton* Quit = nullptr;
    QLabel* loading = nullptr;
    QLabel* DXDraw1 = nullptr;
    QTimer Timer1;
    int TitleTicks = 0;
    // The last driving form, or null.
    DrivingForm* Form1 = nullptr;
    // Set by a load that failed: the status the program ends with.
    int ExitStatus = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void setOverlays(bool shown);
    void showButtons(bool shown);
    void nextMovieFrame();
    QString movieFile_;  // empty: no movie
    std::unique_ptr<TQMAvi> movie_;
    QTimer movieTimer_;
    int movieFrame_ = 0;
    QImage movieBitmap_;
};

}  // namespace rv
