/*
 * Keeps the program's one cab panel and builds its controls for a form from the vehicle and route
 * data. Each control is a PanelControl slot: take claims a slot for a form and creates the control
 * with a fresh serial when the slot is empty. The setters change a control only when the value
 * differs, bumping Revision so the view knows to redraw it. buildCabPanel must run before the
 * display steps use the controls. forEachPanelControl visits the controls in the order they are
 * built.
 */
#include "simulator/core/cab/cab_panel.h"

namespace rv {

CabPanel& cabPanel() {
    // A function-local static, created on first use and shared by every caller.
    static CabPanel panel;
    return panel;
}

namespace {

// Takes the control of a slot for the form: creates it when the slot is empty.
// A new control starts visible and without transparency.
PanelControl& take(CabPanel& panel, PanelControl& c, std::uint32_t form) {
    // An existing control keeps its serial, its owner and all its fields; only Parent and Revision
    // change. Owner therefore stays the first form and Parent becomes the latest.
    if (!c.Exists) {
        c = PanelControl{};
        c.Exists = true;
        // Serials only ever count up, across every control the panel has created.
        c.Serial = panel.NextSerial++;
        c.Owner = form;
    }
    c.Parent = form;
    ++c.Revision;
    return c;
}

// Sets the picture of a control; an empty name clears it.
void loadPicture(PanelControl& c, const std::string& file, bool needle, const PanelPictureLoader& load) {
    c.PictureFile = file;
    // An empty name clears PictureFile and leaves the size as it was.
    if (file.empty()) return;
    std::int32_t w = 0, h = 0;
    // A missing loader or a failed load throws with the file name, and the rest of the build is
    // not done.
    if (!load || !load(file, needle, w, h)) throw PanelPictureError{file};
    // Only AutoSize controls take the picture's size; the others keep the size they were given.
    if (c.AutoSize) {
        c.Width = w;
        c.Height = h;
    }
}

struct LampRow {
    PanelLampSlot Slot;
    const char* Name;
    int Transparent;  // 1 on, -1 unchanged
    int Visible;      // 1 shown, 0 hidden, -1 unchanged
};

// A value of -1 keeps whatever an existing control already had. That is how Air, Atsp1 and Atsp2
// keep their transparency, and how the first six lamps keep their visibility across loads. Fwd is
// forced visible, while the signal and ATS lamps and Bck start hidden.
constexpr LampRow kLampRows[] = {
    {LampDoor, "Lamp_Door", 1, -1},  {LampPower, "Lamp_Power", 1, -1},
    {LampEB, "Lamp_EB", 1, -1},      {LampGen, "Lamp_Gen", 1, -1},
    {LampAir, "Lamp_Air", -1, -1},   {LampEle, "Lamp_Ele", 1, -1},
    {LampAts, "Lamp_Ats", 1, 0},     {LampATSP1, "Lamp_Atsp1", -1, 0},
    {LampATSP2, "Lamp_Atsp2", -1, 0}, {LampG, "Lamp_G", 1, 0},
    {LampYG, "Lamp_YG", 1, 0},       {LampY, "Lamp_Y", 1, 0},
    {LampYY, "Lamp_YY", 1, 0},       {LampR, "Lamp_R", 1, 0},
    {LampFwd, "Lamp_Fwd", 1, 1},     {LampBack, "Lamp_Bck", 1, 0},
};

struct NeedleRow {
    PanelMeterSlot Slot;
    const char* Name;
};

// Drawing order of the needles.
constexpr NeedleRow kNeedleRows[] = {
    {NeedleSpeed, "Needle_Speed"}, {NeedleSAP, "Needle_SAP"}, {NeedleER, "Needle_ER"},
    {NeedleBP, "Needle_BP"},       {NeedleMR, "Needle_MR"},   {NeedleBC, "Needle_BC"},
    {NeedleV, "Needle_V"},         {NeedleI, "Needle_I"},
};

// A control of the form itself: new and empty with every form.
void formControl(CabPanel& panel, PanelControl& c, std::uint32_t form, const char* name, std::int32_t left,
                 std::int32_t top, std::int32_t width, std::int32_t height,
                 std::optional<ImageListId> list = std::nullopt) {
    // Resetting first makes take always create a new control, so each build gives these controls a
    // new serial, this form as owner and an empty picture.
    c = PanelControl{};
    take(panel, c, form);
    c.Name = name;
    c.PictureList = list;
    c.Left = left;
    c.Top = top;
    c.Width = width;
    c.Height = height;
}

}  // namespace

void setShown(PanelControl& c, bool shown) {
    if (!c.Exists || c.Visible == shown) return;
    c.Visible = shown;
    ++c.Revision;
}

void clearPicture(PanelControl& c) {
    c.Drawn.clear();
    ++c.Revision;
}

void drawPicture(PanelControl& c, std::int32_t index) {
    c.Drawn.push_back(index);
    ++c.Revision;
}

void setPicture(PanelControl& c, std::int32_t index) {
    if (c.PictureIndex == index) return;
    c.PictureIndex = index;
    ++c.Revision;
}

void setCaption(PanelControl& c, const std::string& text) {
    if (c.Caption == text) return;
    c.Caption = text;
    ++c.Revision;
}

void buildCabPanel(CabPanel& panel, std::uint32_t form, const VehicleData& v, const RouteData& r,
                   const NotchPictureSizes& sizes, const PanelPictureLoader& load) {
    // The right-hand column beside the cab view, below the handle labels.
    formControl(panel, panel.SignalImage, form, "SignalImage", 486, 165, 50, 100, ImageListId::SignalImageList);
    formControl(panel, panel.SignalLabel, form, "SignalLabel", 482, 268, 156, 16);
    formControl(panel, panel.SpeedLimitImage, form, "SpeedLimitImage", 538, 165, 100, 50, ImageListId::OtherImageList);
    formControl(panel, panel.OtherImage, form, "OtherImage", 538, 215, 100, 50, ImageListId::OtherImageList);
    formControl(panel, panel.stop, form, "stop", 486, 290, 50, 50, ImageListId::SignImageList);
    formControl(panel, panel.SlopeImage, form, "SlopeImage", 540, 370, 50, 50, ImageListId::SignImageList);
    formControl(panel, panel.stopline, form, "stopline", 480, -20, 15, 15, ImageListId::SignImageList);
    // Picture 0 of the sign list is the stop-line picture.
    panel.stopline.PictureIndex = 0;  // the vehicle's stop-line picture

    // The two panel pictures are built before every other control, and both are made opaque.
    // Panel2 starts hidden.
    for (PanelLampSlot slot : {LampPanel, LampPanel2}) {
        const Lamp& l = v.PanelLamps[slot];
        PanelControl& c = take(panel, panel.PanelLamps[slot], form);
        c.AutoSize = true;
        c.Left = l.X;
        c.Top = l.Y;
        c.Name = slot == LampPanel ? "Panel" : "Panel2";
        loadPicture(c, l.PictureFile, false, load);
        c.Transparent = false;
        if (slot == LampPanel2) c.Visible = false;
    }

    // A 50 by 50 control centred on the vehicle's clock centre. timecalc draws the hands around
    // point 25 inside it.
    PanelControl& clock = take(panel, panel.ClockImage, form);
    clock.Left = v.Clock.CenterX - 25;
    clock.Top = v.Clock.CenterY - 25;
    clock.Width = 50;
    clock.Height = 50;
    clock.Name = "clock";
    clock.Transparent = true;
    clock.PictureFile.clear();

    for (const LampRow& row : kLampRows) {
        const Lamp& l = v.PanelLamps[row.Slot];
        PanelControl& c = take(panel, panel.PanelLamps[row.Slot], form);
        c.AutoSize = true;
        c.Left = l.X;
        c.Top = l.Y;
        c.Name = row.Name;
        // A new control starts without transparency, so only rows marked 1 become transparent.
        if (row.Transparent == 1) c.Transparent = true;
        loadPicture(c, l.PictureFile, false, load);
        // With -1, a new control stays visible and an existing one keeps its state.
        if (row.Visible >= 0) c.Visible = row.Visible == 1;
    }

    struct NotchRow {
        PanelControl& Control;
        const PicturePosition& Pos;
        std::int32_t W, H;
        const char* Name;
        ImageListId List;
    };
    // Each row refers to the panel's own control and to the vehicle's position for it. The size
    // comes from the notch picture sizes, not from a picture file.
    const NotchRow notchRows[] = {
        {panel.Lamp_B, v.LampB, sizes.BWidth, sizes.BHeight, "Lamp_B", ImageListId::NotchImageB},
        {panel.Lamp_P, v.LampP, sizes.PWidth, sizes.PHeight, "Lamp_P", ImageListId::NotchImageP},
        {panel.Lamp_Gear, v.LampGear, sizes.GearWidth, sizes.GearHeight, "Lamp_Gear", ImageListId::GearImageList},
    };
    for (const NotchRow& row : notchRows) {
        PanelControl& c = take(panel, row.Control, form);
        c.Left = row.Pos.X;
        c.Top = row.Pos.Y;
        c.Width = row.W;
        c.Height = row.H;
        c.Name = row.Name;
        c.PictureList = row.List;
        c.Transparent = true;
        c.PictureFile.clear();
    }

    for (const NeedleRow& row : kNeedleRows) {
        const Meter& m = v.PanelMeters[row.Slot];
        PanelControl& c = take(panel, panel.PanelMeters[row.Slot], form);
        c.Left = m.Left;
        c.Top = m.Top;
        c.Width = m.Width;
        c.Height = m.Height;
        c.Name = row.Name;
        c.Transparent = true;
        // The slot is reset after being taken, so a needle from an earlier load disappears.
        // Because Exists is false afterwards, setShown ignores the slot.
        if (m.PictureFile.empty()) {
            c = PanelControl{};  // absent needle: the slot is emptied
            continue;
        }
        loadPicture(c, m.PictureFile, true, load);
    }

    // The stop-alert lamp is new on every load; the earlier one stays with its form.
    PanelControl& alert = panel.PanelLamps[LampStopAlert];
    // Resetting before take gives the lamp a new serial, with this form as its owner.
    alert = PanelControl{};
    take(panel, alert, form);
    alert.Left = 258;
    alert.Top = 291;
    alert.Width = 35;
    alert.Height = 17;
    alert.Name = "Lamp_stopalert";
    alert.Visible = false;

    // The count is limited to 0 through kOtherPanelImages, so a negative or oversized count from
    // the vehicle file cannot index past the array.
    const std::int32_t others = std::max<std::int32_t>(0, std::min<std::int32_t>(v.OtherPanelImageCount, kOtherPanelImages));
    for (std::int32_t i = 0; i < others; ++i) {
        const Lamp& l = v.OtherPanelImages[i];
        PanelControl& c = take(panel, panel.OtherPanelImages[i], form);
        c.AutoSize = true;
        c.Left = l.X;
        c.Top = l.Y;
        c.Transparent = true;
        loadPicture(c, l.PictureFile, false, load);
        // Pictures from the sixth on start hidden, but showOtherPictures later shows every one
        // that exists.
        if (i >= 5) c.Visible = false;
    }

    if (r.StaffPicture.empty()) return;  // no staff card; an earlier one stays on its own form
    PanelControl& staff = take(panel, panel.StaffImage, form);
    staff.AutoSize = true;
    // The card starts at 640, out of sight, and slideStaffCard moves it in while it is wanted.
    staff.Left = 640;
    staff.Top = 0;
    loadPicture(staff, r.StaffPicture, false, load);
}

// The controls are visited in build order. Every OtherPanelImages slot and the staff card are
// passed even when unused, so f must accept controls whose Exists is false.
void forEachPanelControl(CabPanel& panel, const std::function<void(PanelControl&)>& f) {
    f(panel.SignalImage);
    f(panel.SignalLabel);
    f(panel.SpeedLimitImage);
    f(panel.OtherImage);
    f(panel.stop);
    f(panel.SlopeImage);
    f(panel.stopline);
    f(panel.PanelLamps[LampPanel]);
    f(panel.PanelLamps[LampPanel2]);
    f(panel.ClockImage);
    for (const LampRow& row : kLampRows) f(panel.PanelLamps[row.Slot]);
    f(panel.Lamp_B);
    f(panel.Lamp_P);
    f(panel.Lamp_Gear);
    for (const NeedleRow& row : kNeedleRows) f(panel.PanelMeters[row.Slot]);
    f(panel.PanelLamps[LampStopAlert]);
    for (PanelControl& c : panel.OtherPanelImages) f(c);
    f(panel.StaffImage);
}

}  // namespace rv
