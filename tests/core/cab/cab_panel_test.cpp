/*
 * Tests buildCabPanel, which places the cab panel's controls for a form from vehicle and route
 * data. The fixture fills that data with predictable values and uses a picture loader that reports
 * a width equal to the file name's length and a height of 7, and that fails for one chosen name.
 * Each test builds on a form number and checks the names, positions, visibility, transparency and
 * parent form of the controls. One test rebuilds on later forms to check which controls are kept,
 * dropped or re-created; another checks that a failing picture throws and stops the build.
 */
#include "simulator/core/cab/cab_panel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Holds the data and panel in one place so that a test can change a field between two build calls
// and see the effect on the same panel.
struct PanelFixture {
    std::unique_ptr<rv::VehicleData> v = std::make_unique<rv::VehicleData>();
    std::unique_ptr<rv::RouteData> r = std::make_unique<rv::RouteData>();
    rv::CabPanel panel;
    // Lamp_P takes its height 20 and Lamp_B its width 41 from these sizes, as the first test
    // checks.
    rv::NotchPictureSizes sizes{40, 20, 41, 21, 42, 22};
    std::string failing;  // a picture name that does not load
    // Sets the width to the name's length, so any single-digit "lampN.bmp" reports a width of 9
    // and its automatic size can be checked. It returns false only for the name held in `failing`.
    rv::PanelPictureLoader load = [this](const std::string& f, bool, std::int32_t& w, std::int32_t& h) {
        if (f == failing) return false;
        w = static_cast<std::int32_t>(f.size());
        h = 7;
        return true;
    };

    PanelFixture() {
        // Lamp slot i gets "lampi.bmp" at left i and top 2i. For example, Lamp_Air at 6,12 is slot
        // 6, and Lamp_Ats at 8,16 is slot 8.
        for (int i = 0; i < rv::LampStopAlert; ++i) v->PanelLamps[i] = {"lamp" + std::to_string(i) + ".bmp", i, 2 * i};
        for (int i = 0; i < rv::PanelMeterSlotCount; ++i) v->PanelMeters[i] = {"n.bmp", 10 * i, 5, 60, 61, 0, 1};
        v->Clock = {100, 200, 20};
        v->LampP = {1, 2};
        v->LampB = {3, 4};
        v->LampGear = {5, 6};
        // With seven images, slots 0 to 6 are filled, so slot 7 is expected not to exist after a
        // build.
        v->OtherPanelImageCount = 7;
        for (int i = 0; i < 7; ++i) v->OtherPanelImages[i] = {"o.bmp", i, i};
        r->StaffPicture = "staff.jpg";
    }
    void build(std::uint32_t form) { rv::buildCabPanel(panel, form, *v, *r, sizes, load); }
};

TEST(CabPanelBuild, NamesPlacesAndVisibilityOfAFirstLoad) {
    PanelFixture f;
    f.build(1);
    struct Row {
        const rv::PanelControl& c;
        const char* name;
        int left, top;
        bool visible, transparent;
    };
    // Expected name, place, visibility and transparency for a sample of controls after the first
    // build on form 1.
    const Row rows[] = {
        {f.panel.PanelLamps[rv::LampPanel], "Panel", 0, 0, true, false},
        {f.panel.PanelLamps[rv::LampPanel2], "Panel2", 1, 2, false, false},
        {f.panel.ClockImage, "clock", 75, 175, true, true},
        {f.panel.PanelLamps[rv::LampAir], "Lamp_Air", 6, 12, true, false},
        {f.panel.PanelLamps[rv::LampAts], "Lamp_Ats", 8, 16, false, true},
        {f.panel.PanelLamps[rv::LampATSP1], "Lamp_Atsp1", 9, 18, false, false},
        {f.panel.PanelLamps[rv::LampFwd], "Lamp_Fwd", 16, 32, true, true},
        {f.panel.PanelLamps[rv::LampBack], "Lamp_Bck", 17, 34, false, true},
        {f.panel.Lamp_B, "Lamp_B", 3, 4, true, true},
        {f.panel.PanelMeters[rv::NeedleV], "Needle_V", 60, 5, true, true},
        {f.panel.PanelLamps[rv::LampStopAlert], "Lamp_stopalert", 258, 291, false, false},
        {f.panel.StaffImage, "", 640, 0, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(row.c.Exists);
        EXPECT_EQ(row.c.Name, row.name);
        EXPECT_EQ(row.c.Left, row.left);
        EXPECT_EQ(row.c.Top, row.top);
        EXPECT_EQ(row.c.Visible, row.visible);
        EXPECT_EQ(row.c.Transparent, row.transparent);
        // Every built control is expected to have form 1 as its parent.
        EXPECT_EQ(row.c.Parent, 1u);
    }
    EXPECT_EQ(f.panel.Lamp_B.Width, 41);
    EXPECT_EQ(f.panel.Lamp_P.Height, 20);
    EXPECT_EQ(f.panel.PanelLamps[rv::LampDoor].Width, 9);  // automatic size from the picture
    EXPECT_EQ(f.panel.PanelMeters[rv::NeedleSpeed].Width, 60);  // needles keep the meter's size
    EXPECT_TRUE(f.panel.OtherPanelImages[4].Visible);
    EXPECT_FALSE(f.panel.OtherPanelImages[5].Visible);
    EXPECT_FALSE(f.panel.OtherPanelImages[6].Visible);
    // Slot 7 lies past OtherPanelImageCount of 7, so it is never created.
    EXPECT_FALSE(f.panel.OtherPanelImages[7].Exists);
}

// Builds on form 1, changes some state, then rebuilds on forms 2 and 3 to check what carries over
// between drives.
TEST(CabPanelBuild, ASecondDriveReusesControlsAndDropsWhatItLacks) {
    PanelFixture f;
    f.build(1);
    // These serials are kept to tell a reused control apart from a re-created one.
    const auto panelSerial = f.panel.PanelLamps[rv::LampPanel].Serial;
    const auto alertSerial = f.panel.PanelLamps[rv::LampStopAlert].Serial;
    const auto staffSerial = f.panel.StaffImage.Serial;
    // Turns the visibility of two lamps the other way round, so the rebuild shows which lamps it
    // resets and which it leaves alone.
    f.panel.PanelLamps[rv::LampAts].Visible = true;
    f.panel.PanelLamps[rv::LampAir].Visible = false;

    // With no needle picture and no staff picture, the rebuild should drop Needle_V and leave the
    // staff image on its old form.
    f.v->PanelMeters[rv::NeedleV].PictureFile.clear();
    f.r->StaffPicture.clear();
    f.build(2);
    EXPECT_EQ(f.panel.PanelLamps[rv::LampPanel].Serial, panelSerial);
    // A reused control keeps form 1 as its owner but takes the new form as its parent.
    EXPECT_EQ(f.panel.PanelLamps[rv::LampPanel].Owner, 1u);
    EXPECT_EQ(f.panel.PanelLamps[rv::LampPanel].Parent, 2u);
    EXPECT_NE(f.panel.PanelLamps[rv::LampStopAlert].Serial, alertSerial);
    EXPECT_FALSE(f.panel.PanelMeters[rv::NeedleV].Exists);
    EXPECT_TRUE(f.panel.PanelMeters[rv::NeedleI].Exists);
    EXPECT_EQ(f.panel.StaffImage.Serial, staffSerial);
    EXPECT_EQ(f.panel.StaffImage.Parent, 1u);  // not shown on the new form
    EXPECT_FALSE(f.panel.PanelLamps[rv::LampAts].Visible);  // hidden at every load
    EXPECT_FALSE(f.panel.PanelLamps[rv::LampAir].Visible);  // left as the last drive had it

    // Restoring the picture checks that a dropped needle is built again, on form 3.
    f.v->PanelMeters[rv::NeedleV].PictureFile = "v.bmp";
    f.build(3);
    EXPECT_TRUE(f.panel.PanelMeters[rv::NeedleV].Exists);
    EXPECT_EQ(f.panel.PanelMeters[rv::NeedleV].Parent, 3u);
}

// Lamp_Air's empty name still yields an existing control with no picture. Lamp_Ats's failing
// picture throws PanelPictureError carrying the file name.
TEST(CabPanelBuild, EmptyNamesShowNothingAndAFailingPictureStopsTheBuild) {
    PanelFixture f;
    f.v->PanelLamps[rv::LampAir].PictureFile.clear();
    f.failing = "lamp8.bmp";  // Lamp_Ats
    try {
        f.build(1);
        FAIL() << "no error";
    } catch (const rv::PanelPictureError& e) {
        EXPECT_EQ(e.FileName, "lamp8.bmp");
    }
    EXPECT_TRUE(f.panel.PanelLamps[rv::LampAir].Exists);
    EXPECT_TRUE(f.panel.PanelLamps[rv::LampAir].PictureFile.empty());
    // Lamp_Fwd comes after Lamp_Ats in the build, so the throw leaves it unbuilt.
    EXPECT_FALSE(f.panel.PanelLamps[rv::LampFwd].Exists);  // after the failing one
}

}  // namespace
