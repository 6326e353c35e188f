#pragma once
// The program's log kept quiet: a refused or damaged file says why in the log,
// which for every input of a run would only flood the terminal and slow it.
#include <QString>
#include <QtGlobal>

namespace rvfuzz {

inline const bool kQuietLog = [] {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return true;
}();

}  // namespace rvfuzz
