#pragma once
// The vehicle's values and tables, as the vehicle file fills them. Program-wide:
// nothing clears them between drives, so a key that a file lacks keeps the
// previous drive's value (zero or empty at the first drive). Scalars are named
// after their keys ("[Power]" is Power). Texts are CP932 bytes as written in the
// file; file names are relative to the current directory.
#include <array>
#include <cstdint>
#include <string>

#include "simulator/core/numeric.h"

namespace rv {

// One row of the electric traction table; row 0 is power notch 1.
struct NotchData {
    double A0 = 0;        // acceleration at standstill, km/h per second
    double A1 = 0;        // acceleration at speed V1, km/h per second
    std::int32_t V1 = 0;  // end of the linear range, km/h (> 0, checked at load)
    std::int32_t V2 = 0;  // end of the constant-power range, km/h (> 0, checked at load)
    double K = 0;         // fall-off base per km/h above V2 (K^V2 != 0, checked at load)
};

// One gear of the diesel traction table; row 0 is the torque converter.
struct EngineData {
    std::int32_t S0 = 0;  // lowest speed of the gear (change down below S0 - 5), km/h
    std::int32_t S1 = 0;  // middle speed, km/h (!= S0, checked at load)
    std::int32_t S2 = 0;  // highest speed (change up above it), km/h (!= S1, checked at load)
    double F0 = 0;        // acceleration at S0, km/h per second
    double F1 = 0;        // acceleration at S1, km/h per second
    double F2 = 0;        // acceleration at S2, km/h per second
};

// One motor sound; row k plays on channel 240 + k.
struct MotorSoundData {
    std::string WaveFile;       // WAV file name
    std::int32_t Kind = 0;      // 0 sounds with power, 1 with the brake, 2 always
    long double SpeedLow = 0;   // km/h
    long double SpeedHigh = 0;  // km/h
    long double RateLow = 0;    // playback frequency factor at SpeedLow
    long double RateHigh = 0;   // playback frequency factor at SpeedHigh
    long double VolumeLow = 0;  // volume factor at SpeedLow
    long double VolumeHigh = 0; // volume factor at SpeedHigh
};

// One cab-panel picture: file name and position on the form (pixels).
struct Lamp {
    std::string PictureFile;  // empty: the picture shows nothing
    std::int32_t X = 0;
    std::int32_t Y = 0;
};

// One gauge needle.
struct Meter {
    std::string PictureFile;     // BMP of the needle; empty: the needle is absent
    std::int32_t Left = 0;       // control rectangle, pixels
    std::int32_t Top = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::int32_t ZeroAngle = 0;  // degrees at value 0
    long double Scale = 0;       // degrees per unit of the value
};

// Channel numbers (0..255 of DDSD1) of the cab sounds, one per sound key.
struct SoundNumbers {
    std::int32_t Sound_br1 = 0;        // brake released by one step
    std::int32_t Sound_br2 = 0;        // brake fully released
    std::int32_t Sound_EB = 0;         // handle into the emergency position
    std::int32_t Sound_Ats1 = 0;       // ATS bell
    std::int32_t Sound_Ats2 = 0;       // ATS chime
    std::int32_t Sound_Atc = 0;        // cab-signal sound
    std::int32_t Sound_Horn = 0;
    std::int32_t Sound_Horn2 = 0;
    std::int32_t Sound_Horn3 = 0;      // read, no effect
    std::int32_t Sound_DoorOpen = 0;
    std::int32_t Sound_DoorClose = 0;
    std::int32_t Sound_EBring = 0;     // vigilance alarm
    std::int32_t Sound_squeak = 0;     // brake squeal
    std::int32_t CP_Start = 0;         // compressor starting
    std::int32_t CP_Cnt = 0;           // compressor running (looped)
    std::int32_t CP_End = 0;           // compressor stopping
    std::int32_t Stop = 0;             // stop alarm
    std::array<std::int32_t, 2> Buzzer{};       // first and second buzzer line
    std::int32_t DepSign = 0;          // departure signal
    std::array<std::int32_t, 3> EngineSound{};  // diesel engine sound and two further loops
};

// "[Clock]": the analogue clock; not drawn when CenterX or CenterY is 0 or less.
struct ClockData {
    std::int32_t CenterX = 0;     // pixels on the driving form
    std::int32_t CenterY = 0;
    std::int32_t HandLength = 0;  // pixels
};

// Position of a notch or gear picture control (pixels).
struct PicturePosition {
    std::int32_t X = 0;
    std::int32_t Y = 0;
};

// Slots of PanelLamps, in key order; the last has no key (the stop alert).
enum PanelLampSlot : int {
    LampPanel, LampPanel2, LampDoor, LampPower, LampEB, LampGen, LampAir, LampEle, LampAts,
    LampATSP1, LampATSP2, LampG, LampYG, LampY, LampYY, LampR, LampFwd, LampBack, LampStopAlert,
    PanelLampSlotCount
};

// Slots of PanelMeters, in key order.
enum PanelMeterSlot : int {
    NeedleSpeed, NeedleBC, NeedleSAP, NeedleER, NeedleBP, NeedleMR, NeedleV, NeedleI,
    PanelMeterSlotCount
};

constexpr int kNotchRows = 11;
constexpr int kEngineRows = 11;
constexpr int kMotorSoundRows = 100;
constexpr int kDriveSoundNames = 501;
constexpr int kOtherPanelImages = 11;

struct VehicleData {
    // General group ("- 列車の基本設定").
    std::int32_t Handle = 0;        // 0 one handle, 1 two handles
    std::int32_t BrakeType = 0;     // 0 automatic air, 1 straight air with SAP, 2 electric command
    std::int32_t Brake = 0;         // brake notches; emergency is -Brake. The file's value until
                                    // finishVehicleLoad forces 4 for BrakeType 0.
    std::int32_t Power = 0;         // power notches
    std::int32_t Hold = 0;          // 1: hold position between N and B1
    Fixed BrakeRate = 0;            // km/h per second at full BC pressure, x10000
    std::int32_t PowerDelay = 0;    // physics ticks
    std::int32_t BrakeDelay = 0;    // physics ticks
    std::int32_t SAPDelay = 0;      // physics ticks
    std::int32_t BrakeUp = 0;       // kPa per second
    std::int32_t BrakeDown = 0;     // kPa per second
    std::int32_t EBPress = 0;       // kPa, emergency BC pressure (never 0 after a load)
    std::int32_t SAPPress = 0;      // kPa
    std::int32_t HighAirPress = 0;  // kPa, compressor stops
    std::int32_t LowAirPress = 0;   // kPa, compressor starts
    std::int32_t Curr1 = 0;         // read, no effect
    std::int32_t Curr2 = 0;         // read, no effect
    std::int32_t Engine_Type = 0;   // 0 diesel (EngineTable), 1 electric (NotchTable)
    std::int32_t DoorType = 0;      // read, no effect
    Fixed Mt = 0;                   // tonnes on powered axles, x10000
    Fixed Tt = 0;                   // read, no effect, x10000
    std::int32_t Cars = 0;          // 1..20 after a load
    std::string StopLine;           // BMP of the stop-position marker
    Fixed Tons = 0;                 // train mass, tonnes x10000 (never 0 after a load)
    std::int32_t EB = 0;            // 1: vigilance device active
    std::int32_t MaxSpeed = 0;      // km/h, no traction from here on
    std::int32_t Lose_elec = 0;     // km/h, electric brake fades below
    std::int32_t Mc = 0;            // BC gauge: 0 plain, 1 with blending
    std::int32_t ATS_Type = 0;      // 0 ATS, 1 ATS with speed pattern, 2 cab signal
    std::int32_t ATS_Alert = 0;     // 0 or 1
    std::int32_t ATS_Time = 0;      // seconds
    std::int32_t ATS_Cnt = 0;       // 0 or 1
    SoundNumbers Sounds;
    std::int32_t Gear_Type = 0;     // "AT" 0, "MT" 1

    // Traction tables. NotchTable has no count: its rows are Power.
    std::array<NotchData, kNotchRows> NotchTable{};
    std::array<EngineData, kEngineRows> EngineTable{};
    std::int32_t EngineCount = 0;

    std::array<MotorSoundData, kMotorSoundRows> MotorSoundTable{};
    std::int32_t MotorSoundCount = 0;
    std::array<std::string, kDriveSoundNames> DriveSoundFiles{};  // name i on channel i; "" none
    std::int32_t DriveSoundCount = 0;

    ClockData Clock;
    std::array<Lamp, PanelLampSlotCount> PanelLamps{};    // the stop-alert slot is never read
    std::array<Meter, PanelMeterSlotCount> PanelMeters{};
    PicturePosition LampP;     // "[NotchImageP]"
    PicturePosition LampB;     // "[NotchImageB]"
    PicturePosition LampGear;  // "[GearImageList]"
    std::array<Lamp, kOtherPanelImages> OtherPanelImages{};
    std::int32_t OtherPanelImageCount = 0;
};

// The program's vehicle data.
VehicleData& vehicleData();

}  // namespace rv
