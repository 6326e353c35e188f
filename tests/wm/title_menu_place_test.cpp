// The title menu under openbox: where the window manager puts its frame when
// the menu opens, when the movie phase ends and after every drive.
#include <gtest/gtest.h>

#include "simulator/ui/driving_form.h"
#include "simulator/ui/title_menu.h"
#include "tests/support/captured_boxes.h"
#include "tests/support/menu_drive.h"
#include "tests/support/stepped_drive.h"
#include "tests/support/demo_data_set.h"
#include "tests/wm/wm_fixture.h"

namespace {

using namespace rvtest::demo;

// Five drives in a row, every route: the menu's frame is centred on the
// screen at 640 x 480 when it shows again, each time.
TEST(TitleMenuUnderAWindowManager, TheFrameIsCentredAfterEveryDrive) {
    REQUIRE_SET();
    rvtest::ScopedCwd cwd(generated().root());
    rvtest::TempDir programDir;  // no opening movie: the menu phase starts at the first tick
    rvtest::CapturedBoxes boxes;
    rvtest::SteppedDrive stepped;  // the drives' ticks and sound wait for the test
    rvtest::WindowManagerView wm;
    ASSERT_TRUE(wm.connected());
    rv::TitleMenu menu;
    menu.Ticks = stepped.ticks();
    menu.ProgramDir = programDir.path();
    menu.FormCreate();
    menu.Timer1.stop();  // the ticks come by hand
    menu.show();
    EXPECT_TRUE(wm.frameBecomes(menu, rvtest::centredOnScreen(QSize(320, 240)))) << wm.lastFrame();
    menu.Timer1Timer();
    EXPECT_TRUE(wm.frameBecomes(menu, rvtest::centredOnScreen(QSize(640, 480)))) << wm.lastFrame();

    for (int route : {0, 1, 2, 3, 1}) {
        SCOPED_TRACE(route);
        EXPECT_TRUE(rvtest::driveFromTitleMenu(menu, route, [&](rv::DrivingForm& form) {
            // The window manager has taken the driving form in before it ends.
            EXPECT_TRUE(wm.frameShows(form)) << "the driving form gets no frame";
        }));
        ASSERT_TRUE(menu.isVisible());
        EXPECT_TRUE(wm.frameBecomes(menu, rvtest::centredOnScreen(QSize(640, 480)))) << wm.lastFrame();
    }
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front().toStdString();
}

}  // namespace
