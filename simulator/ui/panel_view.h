#pragma once
// The driving form's views of a drive: the cab view, which shows the frame
// bitmap, and the panel view, one widget per control of the cab-panel model.
// The panel view only mirrors the model: a control whose revision, serial or
// picture changed gets a new widget, the others are placed and shown as the
// model says.
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <map>

namespace rv {

class ImagePictures;
struct CabPanel;
struct PanelControl;

// The cab view: draws the frame bitmap it is given, black where it has none.
class CabViewWidget : public QWidget {
public:
    CabViewWidget(QWidget* parent, const QImage& frame) : QWidget(parent), frame_(frame) {}

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const QImage& frame_;
};

class PanelView {
public:
    // The controls' widgets are children of `client`; the notch, signal and
    // board pictures come from the image lists of `pictures`.
    PanelView(QWidget* client, const ImagePictures& pictures) : client_(client), pictures_(pictures) {}
    ~PanelView() { clear(); }
    PanelView(const PanelView&) = delete;
    PanelView& operator=(const PanelView&) = delete;

    // Mirrors the controls of the form `serial`; the others are hidden.
    void refresh(CabPanel& panel, std::uint32_t serial);
    // Deletes every control's widget.
    void clear();

private:
    QWidget* makeView(const CabPanel& panel, const PanelControl& c, bool needle);

    QWidget* client_;
    const ImagePictures& pictures_;
    std::map<const PanelControl*, QWidget*> views_;
};

}  // namespace rv
