#pragma once
// A picture button: a picture of our own drawing (a framed plate with its
// caption) that runs its handler when clicked. Used for the title menu's
// route, Help and Quit buttons and the driving form's close button.
#include <QLabel>
#include <functional>

namespace rv {

class PictureButton : public QLabel {
public:
    // The caption stands centred in the part of the plate right of
    // `captionLeft`, so that a picture laid over the plate's left end leaves
    // it readable. The plate's rounded corners let the background show.
    PictureButton(QWidget* parent, const QString& caption, QRect geometry, QColor plate, int captionLeft = 0);
    // Runs on a click with the left button.
    std::function<void()> OnClick;
    // A click, as the mouse gives it (tests call it directly).
    void click();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace rv
