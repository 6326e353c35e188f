#pragma once
// The cab panel as a model: every picture, lamp, needle, notch and gear
// picture, extra picture and the staff card of the driving form, with what the
// form shows of it. The load builds it from the vehicle and route files; the
// ticks and key handlers change it; the panel view of the driving form only
// mirrors it. Program-wide like the controls it stands for: the first drive
// creates the controls, later drives take the same controls over.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "simulator/core/files/route_data.h"
#include "simulator/core/files/vehicle_data.h"
#include "simulator/core/picture_port.h"

namespace rv {

// One control of the panel.
struct PanelControl {
    bool Exists = false;         // the slot holds a control
    std::uint32_t Serial = 0;    // identity of the control; a new control gets a new serial
    std::uint32_t Owner = 0;     // serial of the driving form that created it
    std::uint32_t Parent = 0;    // serial of the driving form that shows it
    std::string Name;
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    bool AutoSize = false;       // takes the size of its picture
    bool Visible = true;
    bool Transparent = false;
    std::string PictureFile;     // CP932 name as in the data file; "" shows nothing
    // For the notch, gear, signal and board pictures: the form's image list
    // they draw from, set where the panel is built (none for the others), and
    // the picture of it drawn into the control; -1 none.
    std::optional<ImageListId> PictureList;
    std::int32_t PictureIndex = -1;
    long double Angle = 0;       // needles: degrees
    std::string Caption;         // labels: the text (CP932)
    // For the board pictures drawn onto one another: the pictures of the
    // form's image list drawn since the picture was last cleared, bottom first.
    std::vector<std::int32_t> Drawn;
    std::uint32_t Revision = 0;  // bumped by every change the view should redraw
};

// The slots of the panel controls.
struct CabPanel {
    std::array<PanelControl, PanelLampSlotCount> PanelLamps{};
    std::array<PanelControl, PanelMeterSlotCount> PanelMeters{};
    PanelControl ClockImage;
    PanelControl Lamp_P;
    PanelControl Lamp_B;
    PanelControl Lamp_Gear;
    std::array<PanelControl, kOtherPanelImages> OtherPanelImages{};
    PanelControl StaffImage;
    // The driving form's own controls, new with every form, beside the cab
    // view: the signal in view (a picture of SignalImageList) with its name,
    // the speed-limit board (a picture of OtherImageList), the gradient board
    // (SignImageList pictures 1 up and 2 down, drawn over one another) and the
    // stop-position marker (SignImageList picture 0).
    PanelControl SignalImage;
    PanelControl SignalLabel;
    PanelControl SpeedLimitImage;
    PanelControl SlopeImage;
    PanelControl stopline;
    // The sign board (a picture of OtherImageList) and the stop-position board
    // (a picture of SignImageList), also the form's own.
    PanelControl OtherImage;
    PanelControl stop;
    std::uint32_t NextSerial = 1;  // next control serial
    std::string Label4;  // the form's station label, CP932
};

// The program-wide panel.
CabPanel& cabPanel();

// Picture sizes of the form's notch and gear image lists.
struct NotchPictureSizes {
    std::int32_t PWidth = 0, PHeight = 0;       // NotchImageP
    std::int32_t BWidth = 0, BHeight = 0;       // NotchImageB
    std::int32_t GearWidth = 0, GearHeight = 0; // GearImageList
};

// Loads a picture (panels, lamps, extra pictures, staff card, needles' BMPs):
// returns its size, or false when it cannot be loaded. Needles load as BMP.
using PanelPictureLoader =
    std::function<bool(const std::string& fileName, bool needle, std::int32_t& width, std::int32_t& height)>;

// Thrown when a panel picture cannot be loaded: the message is the file name
// followed by "が見つかりません" (CP932 name kept as bytes, message UTF-8 after it).
struct PanelPictureError {
    std::string FileName;  // CP932 as written in the data file
};

// Builds the panel for a new driving form `form` (a serial the caller picks,
// unique per form): takes or creates every control in drawing order, places,
// names and loads it. Throws PanelPictureError at the first picture that does
// not load; the controls before it keep their new settings.
void buildCabPanel(CabPanel& panel, std::uint32_t form, const VehicleData& v, const RouteData& r,
                   const NotchPictureSizes& sizes, const PanelPictureLoader& load);

// Shows (lights) or hides (darkens) a control that exists; a control that
// does not exist, or already shows so, is left alone. The view redraws only
// on a change.
void setShown(PanelControl& c, bool shown);
// Sets the picture of SignalImageList or OtherImageList drawn into a control
// (-1 clears it) and its label text.
void setPicture(PanelControl& c, std::int32_t index);
void setCaption(PanelControl& c, const std::string& text);
// For a board that pictures are drawn onto: clears its picture, and draws
// picture `index` of its image list over what it shows.
void clearPicture(PanelControl& c);
void drawPicture(PanelControl& c, std::int32_t index);

// Every control in drawing order (bottom first), for the view.
void forEachPanelControl(CabPanel& panel, const std::function<void(PanelControl&)>& f);

}  // namespace rv
