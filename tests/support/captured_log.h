#pragma once
// Takes the program's log warnings instead of printing them, for the life of
// the object. One at a time.
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace rvtest {

class CapturedWarnings {
public:
    CapturedWarnings() {
        current() = this;
        old_ = qInstallMessageHandler(&CapturedWarnings::take);
    }
    ~CapturedWarnings() {
        qInstallMessageHandler(old_);
        current() = nullptr;
    }
    CapturedWarnings(const CapturedWarnings&) = delete;
    CapturedWarnings& operator=(const CapturedWarnings&) = delete;

    QStringList texts;

private:
    static CapturedWarnings*& current() {
        static CapturedWarnings* c = nullptr;
        return c;
    }
    static void take(QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtWarningMsg && current()) current()->texts << text;
    }
    QtMessageHandler old_ = nullptr;
};

}  // namespace rvtest
