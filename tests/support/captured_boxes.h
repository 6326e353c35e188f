#pragma once
// Takes the texts of the forms' message boxes instead of showing them, for
// the life of the object.
#include <QString>
#include <vector>

#include "simulator/ui/message_box.h"

namespace rvtest {

struct CapturedBoxes {
    std::vector<QString> texts;
    rv::MessageBoxHandler old;
    CapturedBoxes() {
        old = rv::setMessageBoxHandler([this](QWidget*, rv::MessageKind, const QString& t) { texts.push_back(t); });
    }
    ~CapturedBoxes() { rv::setMessageBoxHandler(old); }
};

}  // namespace rvtest
