#include "simulator/ui/program_lifetime.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QWidget>

namespace rv {

namespace {

class QuitOnClose : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        // The filter sees the close before the title menu does, which never
        // refuses it; the quit is queued so the close itself completes first.
        if (e->type() == QEvent::Close)
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
        return QObject::eventFilter(watched, e);
    }
};

}  // namespace

void quitWithTitleMenu(QWidget& titleMenu) {
    QGuiApplication::setQuitOnLastWindowClosed(false);
    titleMenu.installEventFilter(new QuitOnClose(&titleMenu));
}

}  // namespace rv

namespace rv {

void ProgramWindows::start() {
    Form5.FormCreate();
    quitWithTitleMenu(Form5);
    Form5.show();
}

}  // namespace rv
