#pragma once
// A driving form on the demo data, offscreen: open() loads a route of the
// title menu and shows the form, whose ticks the test steps by hand. The
// message boxes the form shows are kept in `shown`; the form closes at the
// end of the test.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <memory>
#include <vector>

#include "simulator/core/cab/cab_panel.h"
#include "simulator/core/drive_session.h"
#include "simulator/ui/driving_form.h"
#include "simulator/ui/message_box.h"
#include "tests/support/demo_data_set.h"
#include "tests/support/stepped_drive.h"

namespace rvtest::demo {

class DrivingFormDrive : public ::testing::Test {
    // First made, last gone: the form and its drive end in the data folder.
    std::unique_ptr<rvtest::ScopedCwd> cwd_;
    rv::MessageBoxHandler old_;

protected:
    void SetUp() override {
        REQUIRE_SET();
        cwd_ = std::make_unique<rvtest::ScopedCwd>(generated().root());
        old_ = rv::setMessageBoxHandler([this](QWidget*, rv::MessageKind, const QString& t) { shown.push_back(t); });
    }
    void TearDown() override {
        if (form) form->close();
        rv::setMessageBoxHandler(old_);
    }

    // Loads route `route` (0..3) with its alternate train or not, and shows the form.
    void open(int route, bool alternate) {
        rv::titleChoice() = rv::titleChoiceFor(route, alternate);
        form = std::make_unique<rv::DrivingForm>(nullptr, nullptr, stepped.ticks());
        form->FormCreate();
        form->show();
    }

    // The part of a screenshot of the form's client area under a model control.
    static QImage under(const QImage& shot, const rv::PanelControl& c) {
        return shot.copy(c.Left, c.Top, c.Width, c.Height).convertToFormat(QImage::Format_RGB32);
    }

    std::vector<QString> shown;
    SteppedDrive stepped;
    std::unique_ptr<rv::DrivingForm> form;
};

}  // namespace rvtest::demo
